// The catalogue pages as a user drives them: the track sheet's delete offered and done only
// for the application's own download, the album page's buttons over scripted services, the
// container page's rows and plays, and the Stats tab's periods and drill-down over a small
// play history.
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSemaphore>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "support/fake_play_intents.h"
#include "support/fake_router.h"

#include "catalogue/quaven_db.h"
#include "fake_album_services.h"
#include "l10n/app_localizations.h"
#include "player/shown_colours.h"
#include "persistence/library_identity.h"
#include "persistence/local_db.h"
#include "persistence/sqlite_db.h"
#include "persistence/track_queries.h"
#include "persistence/user_settings.h"
#include "screens/album_detail_screen.h"
#include "screens/container_subsong_screen.h"
#include "screens/fit_list_view.h"
#include "screens/option_sheets.h"
#include "screens/productions_browse_screen.h"
#include "screens/stats_period.h"
#include "screens/stats_screen.h"
#include "screens/stats_top_lists.h"
#include "screens/stats_widgets.h"
#include "sync/local_import.h"
#include "ui/app_context.h"
#include "ui/chip.h"
#include "ui/fit_scroll.h"
#include "ui/keyboard_access.h"
#include "ui/list_row.h"
#include "ui/app_snack.h"
#include "ui/modal_sheet.h"
#include "ui/navigator.h"
#include "ui/shared_widgets.h"
#include "ui/spinner.h"
#include "ui/test_util.h"
#include "support/on_db.h"
#include "support/row_key_press.h"
#include "support/catalogue_access.h"
#include "support/dialog_button.h"
#include "support/recording_local_files.h"

namespace {

void touch(const QString& path) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("M.K.");
}

void clickRow(QListView* list, int row) {
  const QRect r = list->visualRect(list->model()->index(row, 0));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
}

const QString kSong = QStringLiteral("5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e02");

// A catalogue song of an album.
SearchResult nightFerry() {
  SearchResult row;
  row.songId = kSong;
  row.collection = QStringLiteral("modland");
  row.title = QStringLiteral("Night Ferry");
  row.filename = QStringLiteral("night_ferry.mod");
  row.formatExt = QStringLiteral("mod");
  row.album = QStringLiteral("Chip Voyage");
  row.albumId = QStringLiteral("chip-voyage");
  return row;
}

// A catalogue song that holds three subsongs, the middle one 4 seconds long.
SearchResult twinEngines() {
  SearchResult row;
  row.songId = QStringLiteral("5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e05");
  row.collection = QStringLiteral("demo");
  row.title = QStringLiteral("Twin Engines");
  row.filename = QStringLiteral("twin_engines.mod");
  row.formatExt = QStringLiteral("mod");
  row.subsongCount = 3;
  for (const auto& [sub, title, ms] : {std::tuple{0, "Left", 30000}, std::tuple{1, "Jingle", 4000},
                                       std::tuple{2, "Right", 30000}}) {
    AlbumSubsong s;
    s.subsong = sub;
    s.title = QString::fromLatin1(title);
    s.lengthMs = ms;
    row.subsongs << s;
  }
  return row;
}

}  // namespace

class PagesScreensTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // Nothing answers here: every catalogue call fails at once.
    TestAccess<QuavenDb>::setBaseUrl(QStringLiteral("http://127.0.0.1:9"));
    db = LocalDb::instance();
    ASSERT_TRUE(QCoro::waitFor(db->initialize()));
    initLibraryRoots(QuavenDb::baseDir());
  }
  void SetUp() override {
    onDb(*db, [](sqlite3* c) {
      localdb::exec(c, "DELETE FROM tracks");
      localdb::exec(c, "DELETE FROM play_events");
      localdb::exec(c, "DELETE FROM library_items");
    });
    QDir(QuavenDb::onlineLibraryDir()).removeRecursively();
    window = std::make_unique<QWidget>();
    window->resize(1100, 760);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  void TearDown() override { window.reset(); }

  template <typename W>
  W* show(W* page) {
    page->setParent(window.get());
    page->setGeometry(window->rect());
    page->show();
    return page;
  }

  // An album page's context over a scripted service and, when it plays, the recording queue.
  const AppContext& albumPage(AlbumServices& services, bool plays = false) {
    app.albums = &services;
    app.play = plays ? &play : nullptr;
    return app;
  }
  // The lists the album page started.
  QList<QList<SearchResult>> queued() const {
    QList<QList<SearchResult>> out;
    for (const FakePlayIntents::Call& c : play.of(QStringLiteral("playRows"))) out << c.rows;
    return out;
  }

  static inline LocalDb* db = nullptr;
  FakePlayIntents play;
  AppContext app;
  std::unique_ptr<QWidget> window;
};

TEST_F(PagesScreensTest, TrackSheetDeletesOnlyTheApplicationsOwnDownload) {
  SearchResult row = nightFerry();
  row.downloadUrl = QStringLiteral("http://127.0.0.1:9/files/songs/night_ferry.mod");
  // The user imported a file of the same song: the library knows it by its catalogue id.
  const QString imported = localImportsDir() + QStringLiteral("/Amiga/night_ferry.mod");
  touch(imported);
  onDb(*db, [imported](sqlite3* c) {
    localdb::UpsertTrack t;
    t.filePath = imported;
    t.title = QStringLiteral("Night Ferry");
    t.onlineId = kSong;
    t.formatExt = QStringLiteral("mod");
    localdb::upsertTrack(c, t);
  });
  // In the sheet it opens in, as a row's menu opens it.
  const auto openSheet = [&](const AppContext* app) {
    showTrackOptions(window.get(), row, app);
    ModalSheet* sheet = nullptr;
    waitUntil([&] { return (sheet = window->findChild<ModalSheet*>()) != nullptr; }, 3000);
    return sheet;
  };
  const auto deleteRow = [&] { return window->findChild<ListRow*>(QStringLiteral("deleteDownload")); };
  {
    ModalSheet* sheet = openSheet(nullptr);
    ASSERT_TRUE(sheet);
    spin(600);
    EXPECT_EQ(deleteRow(), nullptr);
    sheet->finish();
    ASSERT_TRUE(waitUntil([&] { return window->findChild<ModalSheet*>() == nullptr; }, 3000));
  }
  // The application's own copy in the online library is offered, and only it goes, after the
  // player of the context the sheet was given let go of it.
  const QString own = QuavenDb::localPath(row);
  touch(own);
  RecordingLocalFiles player;
  AppContext context;
  context.localFiles = &player;
  ModalSheet* sheet = openSheet(&context);
  ASSERT_TRUE(sheet);
  ASSERT_TRUE(waitUntil([&] { return deleteRow() != nullptr; }, 3000));
  // The row the lookup added late shows whole: the sheet grew to it, nothing to scroll.
  auto* scroll = window->findChild<FitScroll*>();
  ASSERT_TRUE(scroll);
  ASSERT_TRUE(waitUntil(
      [&] {
        const QRect inView(deleteRow()->mapTo(scroll->viewport(), QPoint(0, 0)), deleteRow()->size());
        return scroll->viewport()->rect().contains(inView) &&
               scroll->verticalScrollBar()->maximum() == 0;
      },
      3000))
      << "the late row is cut off or must be scrolled to";
  deleteRow()->click();
  ASSERT_TRUE(clickDialogButton(QStringLiteral("Delete")));
  EXPECT_TRUE(waitUntil([&] { return !QFile::exists(own); }, 3000));
  EXPECT_TRUE(QFile::exists(imported));
  EXPECT_EQ(player.released, QStringList{own});
  EXPECT_EQ(player.stillThere, QList<bool>{true});
}

// The track sheet's moves go through the context's router and queue: a refused route hides
// its row, and over the song's own page there is no way back to it.
TEST_F(PagesScreensTest, TrackSheetRoutesThroughTheContext) {
  SearchResult row = nightFerry();
  row.artistNames = {QStringLiteral("Mira"), QStringLiteral("Oskar")};
  row.artistIds = {QStringLiteral("mira-1"), QString()};
  const AppLocalizations& t = l10n();
  const auto shownRows = [&](const QString& title) {
    QList<ListRow*> out;
    for (ListRow* r : window->findChildren<ListRow*>())
      if (r->title() == title && r->isVisible()) out << r;
    return out;
  };
  struct Case {
    const char* name;
    TrackSheetOver over;
    QSet<Route> refused;
    bool album;
    QStringList firstArtist;  // what its row hands the router; empty: no artist rows
  };
  const Case cases[] = {
      {"over rows", TrackSheetOver::Rows, {}, true, {"Mira", "mira-1", "modland"}},
      {"album refused", TrackSheetOver::Rows, {Route::Album}, false, {"Mira", "mira-1", "modland"}},
      {"artist refused", TrackSheetOver::Rows, {Route::Artist}, true, {}},
      {"own page", TrackSheetOver::OwnPage, {}, false, {"Mira", "mira-1", ""}},
      {"neither", TrackSheetOver::Rows, {Route::Album, Route::Artist}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRouter router;
    router.refused = c.refused;
    FakePlayIntents queue;
    AppContext context;
    context.router = &router;
    context.play = &queue;
    showTrackOptions(window.get(), row, &context, c.over);
    ModalSheet* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (sheet = window->findChild<ModalSheet*>()) != nullptr; }, 3000));
    spin(300);
    const QList<ListRow*> albums = shownRows(t.trackOptionsViewAlbum());
    EXPECT_EQ(albums.size(), c.album ? 1 : 0);
    const QList<ListRow*> artists = shownRows(t.trackOptionsViewArtist());
    EXPECT_EQ(artists.size(), c.firstArtist.isEmpty() ? 0 : 2);
    if (c.album && !albums.isEmpty()) {
      albums.first()->click();
      ASSERT_EQ(router.of(Route::Album).size(), 1);
      EXPECT_EQ(router.of(Route::Album).first().mid(0, 4),
                (QStringList{"Chip Voyage", "chip-voyage", "", "modland"}));
    } else if (!c.firstArtist.isEmpty()) {
      artists.first()->click();
      EXPECT_EQ(router.of(Route::Artist), QList<QStringList>{c.firstArtist});
    } else {
      const QList<ListRow*> next = shownRows(t.commonPlayNext());
      ASSERT_EQ(next.size(), 1);
      next.first()->click();
      ASSERT_EQ(queue.of(QStringLiteral("enqueue")).size(), 1);
      EXPECT_EQ(queue.of(QStringLiteral("enqueue")).first().placement, PlayIntents::Placement::Next);
    }
    if (ModalSheet* open = window->findChild<ModalSheet*>()) open->finish();
    ASSERT_TRUE(waitUntil([&] { return window->findChild<ModalSheet*>() == nullptr; }, 3000));
  }
}

namespace {

// An album page as its options sheet sees it.
class RecordingAlbumHost : public AlbumOptionsHost {
public:
  bool downloaded = false;
  int redownloads = 0;
  bool canRedownload() const override { return downloaded; }
  void redownload() override { ++redownloads; }
  void albumFilesDeleted() override {}
};

}  // namespace

// The album sheet queues the page's rows through the context, and offers re-download only
// where the page has the album on disk.
TEST_F(PagesScreensTest, AlbumSheetQueuesThePagesRowsAndRedownloadsThroughIt) {
  AlbumOptionsRequest request;
  request.album = QStringLiteral("Coastline Sessions");
  for (int i = 0; i < 2; ++i) {
    SearchResult r;
    r.songId = QStringLiteral("s%1").arg(i);
    request.tracks << r;
  }
  const auto open = [&](AlbumOptionsHost& host, const AppContext* app) {
    showAlbumOptions(window.get(), host, request, app);
    EXPECT_TRUE(waitUntil([&] { return window->findChild<ModalSheet*>() != nullptr; }, 3000));
    spin(300);
  };
  const auto rowNamed = [&](const char* name) {
    ListRow* r = window->findChild<ListRow*>(QString::fromLatin1(name));
    return r && r->isVisible() ? r : nullptr;
  };
  const auto closed = [&] {
    return waitUntil([&] { return window->findChild<ModalSheet*>() == nullptr; }, 3000);
  };
  RecordingAlbumHost host;
  FakePlayIntents queue;
  AppContext context;
  context.play = &queue;
  // No queue in the context: no queue rows; not downloaded: no re-download.
  open(host, nullptr);
  EXPECT_EQ(rowNamed("playNext"), nullptr);
  EXPECT_EQ(rowNamed("redownload"), nullptr);
  window->findChild<ModalSheet*>()->finish();
  ASSERT_TRUE(closed());

  open(host, &context);
  ASSERT_TRUE(rowNamed("playLast"));
  rowNamed("playLast")->click();
  ASSERT_TRUE(closed());
  const QList<FakePlayIntents::Call> queued = queue.of(QStringLiteral("enqueueRows"));
  ASSERT_EQ(queued.size(), 1);
  EXPECT_EQ(queued.first().rows.size(), 2);
  EXPECT_EQ(queued.first().placement, PlayIntents::Placement::End);

  host.downloaded = true;
  open(host, &context);
  ASSERT_TRUE(rowNamed("redownload"));
  rowNamed("redownload")->click();
  ASSERT_TRUE(closed());
  EXPECT_EQ(host.redownloads, 1);
}

// A failed load says so in the user's words; the service's own text stays in the log.
// Album files that cannot be deleted say so in the user's words, not the file system's, and
// stay on disk.
TEST_F(PagesScreensTest, AlbumFilesThatCannotGoSaySoInPlainWords) {
  struct HeldFolder : RecordingLocalFiles {
    QCoro::Task<void> releaseFolder(QString) override {
      throw std::runtime_error("cannot delete: the folder is held open");
      co_return;
    }
  };
  setCurrentAppLocale(AppLocale::fromTag(QStringLiteral("de")));
  AlbumOptionsRequest request;
  request.album = QStringLiteral("Chip Voyage");
  request.tracks << nightFerry();
  const QString file = QuavenDb::localPath(nightFerry());
  touch(file);
  HeldFolder held;
  AppContext context;
  context.localFiles = &held;
  RecordingAlbumHost host;
  showAlbumOptions(window.get(), host, request, &context);
  ASSERT_TRUE(waitUntil([&] { return window->findChild<ModalSheet*>() != nullptr; }, 3000));
  spin(300);
  ListRow* remove = window->findChild<ListRow*>(QStringLiteral("deleteFiles"));
  ASSERT_TRUE(remove);
  remove->click();
  ASSERT_TRUE(clickDialogButton(l10n().commonDelete()));
  ASSERT_TRUE(waitUntil([] { return AppSnack::currentVisible(); }, 3000));
  QStringList said;
  for (const SweepText* text : AppSnack::currentBar()->findChildren<SweepText*>()) said << text->text();
  EXPECT_TRUE(said.contains(l10n().localManageFailed())) << said.join(" | ").toStdString();
  EXPECT_TRUE(QFile::exists(file));
  setCurrentAppLocale(AppLocale::fromTag(QStringLiteral("en")));
}

TEST_F(PagesScreensTest, AlbumPageSaysAFailedLoadInPlainWords) {
  FakeAlbumServices failing;
  failing.failTracks = "HTTP 500: {\"code\":\"XX000\",\"message\":\"relation missing\"}";
  AlbumRef ref;
  ref.name = QStringLiteral("Harbour Nights");
  ref.albumId = QStringLiteral("harbour-nights");
  auto* page = show(new AlbumDetailScreen(ref, albumPage(failing)));
  ASSERT_TRUE(waitUntil([&] { return page->bodyState() == QLatin1String("error"); }, 3000));
  const QStringList shown = shownLabelTexts(page);
  EXPECT_TRUE(shown.contains(l10n().homeAlbumLoadFailed())) << shown.join(" | ").toStdString();
  for (const QString& text : shown) EXPECT_FALSE(text.contains(QStringLiteral("HTTP"))) << text.toStdString();
  delete page;
}

TEST_F(PagesScreensTest, AlbumPageButtonsActOnTheAlbumsShape) {
  // A PSF set not on disk: one row and "Download the album to see its tracks".
  FakeAlbumServices psf;
  SearchResult set;
  set.songId = QStringLiteral("psf");
  set.collection = QStringLiteral("vgmrips");
  set.filename = QStringLiteral("set.7z");
  set.formatExt = QStringLiteral("minipsf");
  set.downloadUrl = QStringLiteral("https://files.example/set.7z");
  psf.albumRows = {set};
  AlbumRef ref;
  ref.name = QStringLiteral("Harbour Nights");
  ref.albumId = QStringLiteral("harbour-nights");
  auto* page = show(new AlbumDetailScreen(ref, albumPage(psf)));
  ASSERT_TRUE(waitUntil([&] { return page->bodyState() == QLatin1String("download"); }, 3000));
  QPushButton* boxButton = nullptr;
  for (QPushButton* b : page->findChildren<QPushButton*>())
    if (b->isVisible() && b->text() == QStringLiteral("Download")) boxButton = b;
  ASSERT_NE(boxButton, nullptr);
  boxButton->click();
  ASSERT_EQ(psf.albumJobs.size(), 1);
  EXPECT_EQ(psf.albumJobs.first().kind, AlbumDownloadJob::Kind::Psf);
  EXPECT_EQ(psf.albumJobs.first().key, QStringLiteral("album|harbour-nights"));
  EXPECT_FALSE(psf.calls.contains(QStringLiteral("psf")));  // opening fetched nothing
  delete page;

  // A per-file album: play, favourite, and the options' re-download only once downloaded.
  FakeAlbumServices perFile;
  for (int i = 0; i < 3; ++i) {
    SearchResult r;
    r.songId = QStringLiteral("s%1").arg(i);
    r.title = QStringLiteral("Song %1").arg(i);
    r.filename = QStringLiteral("s%1.mod").arg(i);
    r.formatExt = QStringLiteral("mod");
    r.fileSize = 2000;
    r.trackPosition = i + 1;
    r.totalCount = 3;
    perFile.albumRows << r;
  }
  ref.name = QStringLiteral("Coastline Sessions");
  ref.albumId = QStringLiteral("coastline-sessions");
  page = show(new AlbumDetailScreen(ref, albumPage(perFile, true)));
  ASSERT_TRUE(waitUntil([&] { return page->bodyState() == QLatin1String("tracks"); }, 3000));
  EXPECT_TRUE(page->statsLine().startsWith(QStringLiteral("3 tracks")));
  const auto optionNames = [&] {
    page->openOptions();
    QStringList names;
    waitUntil([] { return false; }, 300);
    for (ListRow* r : window->findChildren<ListRow*>())
      if (r->isVisible() && !r->objectName().isEmpty()) names << r->objectName();
    QTest::keyClick(window.get(), Qt::Key_Escape);
    spin(400);
    return names;
  };
  EXPECT_FALSE(optionNames().contains(QStringLiteral("redownload")));
  page->playButton()->click();
  ASSERT_TRUE(waitUntil([&] { return !queued().isEmpty(); }, 3000));
  EXPECT_EQ(queued().first().size(), 3);
  ASSERT_TRUE(waitUntil([&] { return perFile.fileJobs.size() == 2; }, 3000));
  ASSERT_TRUE(waitUntil([&] { return page->favouriteButton()->isEnabled(); }, 3000));
  page->favouriteButton()->click();
  ASSERT_TRUE(waitUntil([&] { return !perFile.favouriteWrites.isEmpty(); }, 3000));
  EXPECT_TRUE(perFile.favouriteWrites.first());
  // Every file on disk: the download button goes, the re-download entry comes.
  perFile.onDisk = {QStringLiteral("s0"), QStringLiteral("s1"), QStringLiteral("s2")};
  page->controller()->onFilesChanged();
  ASSERT_TRUE(waitUntil([&] { return page->controller()->albumDownloaded(); }, 3000));
  EXPECT_FALSE(page->downloadButton()->isVisible());
  EXPECT_TRUE(optionNames().contains(QStringLiteral("redownload")));
}

// Scrolled down, the pinned bar names the album, readable; "Play album" turns into a
// spinner while the album is being prepared, not into an empty pill.
TEST_F(PagesScreensTest, AlbumPageTitleInTheCollapsedBarAndSpinnerInTheBusyButton) {
  FakeAlbumServices album;
  for (int i = 0; i < 80; ++i) {
    SearchResult r;
    r.songId = QStringLiteral("s%1").arg(i);
    r.title = QStringLiteral("Song %1").arg(i);
    r.filename = QStringLiteral("s%1.mod").arg(i);
    r.formatExt = QStringLiteral("mod");
    r.trackPosition = i + 1;
    album.albumRows << r;
  }
  album.totalCount = 80;
  AlbumRef ref;
  ref.name = QStringLiteral("Coastline Sessions");
  ref.albumId = QStringLiteral("coastline-sessions");
  auto* page = show(new AlbumDetailScreen(ref, albumPage(album, true)));
  ASSERT_TRUE(waitUntil([&] { return page->bodyState() == QLatin1String("tracks"); }, 3000));
  const auto shownTitle = [&]() -> QLabel* {
    for (QLabel* l : page->findChildren<QLabel*>())
      if (l->isVisible() && l->text() == ref.name && l->mapTo(page, QPoint()).y() < 56 &&
          l->mapTo(page, QPoint()).y() >= 0)
        return l;
    return nullptr;
  };
  QScrollBar* bar = page->scrollArea()->verticalScrollBar();
  for (const int depth : {300, 600, 1200}) {
    SCOPED_TRACE(depth);
    bar->setValue(std::min(depth, bar->maximum()));
    spin(50);
    QLabel* title = shownTitle();
    ASSERT_TRUE(title) << "no album title in the collapsed bar";
    EXPECT_GE(shownContrast(title), 4.5) << shownGround(shownArea(title)).name().toStdString();
  }
  bar->setValue(0);
  spin(50);

  album.gate = std::make_shared<QPromise<void>>();
  album.gate->start();
  QPushButton* play = page->playButton();
  ASSERT_TRUE(play);
  const QString label = play->text();
  play->click();
  spin(50);
  const auto spinners = play->findChildren<Spinner*>();
  ASSERT_EQ(spinners.size(), 1) << "the busy button shows no spinner";
  EXPECT_TRUE(spinners.first()->isVisible());
  EXPECT_TRUE(play->rect().contains(QRect(spinners.first()->pos(), spinners.first()->size())));
  // Busy, it stays where the keyboard is, and a second press starts nothing more.
  EXPECT_TRUE(play->isEnabled());
  play->click();
  album.gate->finish();
  ASSERT_TRUE(waitUntil([&] { return !queued().isEmpty(); }, 3000));
  ASSERT_TRUE(waitUntil([&] { return !spinners.first()->isVisible(); }, 3000));
  spin(50);
  EXPECT_EQ(queued().size(), 1);
  EXPECT_EQ(play->text(), label);
}

// The album's sound chips are facts to read, not controls: as readable as the rest of the
// page, and neither the mouse nor Tab stops on them.
TEST_F(PagesScreensTest, AlbumSoundChipsReadAsTextNotAsDisabledButtons) {
  FakeAlbumServices album;
  AlbumDetails d;
  d.chipNames = {QStringLiteral("Paula")};
  album.details = {d};
  AlbumRef ref;
  ref.name = QStringLiteral("Chip Voyage");
  ref.albumId = QStringLiteral("chip-voyage");
  auto* page = show(new AlbumDetailScreen(ref, albumPage(album)));
  Chip* chip = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    for (Chip* c : page->findChildren<Chip*>())
      if (c->isVisible() && c->label() == QStringLiteral("Paula")) chip = c;
    return chip != nullptr;
  }, 3000));
  EXPECT_GE(shownContrast(chip), 4.5) << shownGround(shownArea(chip)).name().toStdString();
  EXPECT_EQ(chip->focusPolicy(), Qt::NoFocus);
  EXPECT_TRUE(chip->testAttribute(Qt::WA_TransparentForMouseEvents));
  delete page;
}

TEST_F(PagesScreensTest, ContainerPageListsItsSubsongsAndPlaysFromTheTappedOne) {
  UserSettings::instance()->setMinSubsongSeconds(10);
  const SearchResult row = twinEngines();
  app.play = &play;
  auto* page = show(new ContainerSubsongScreen(row, app));
  const auto started = [&] { return play.of(QStringLiteral("playRows")); };
  ASSERT_TRUE(waitUntil([&] { return page->bodyState() == QLatin1String("list"); }, 3000));
  QListView* list = page->list();
  ASSERT_EQ(list->model()->rowCount(), 3);
  EXPECT_EQ(list->model()->index(1, 0).data().toString(), QStringLiteral("Jingle"));
  // The 4-second subsong is the one a queue start leaves out.
  EXPECT_EQ(page->subsongs()->skipped(), (std::set<int>{1}));
  clickRow(list, 2);
  ASSERT_EQ(started().size(), 1);
  EXPECT_EQ(started().first().start, std::optional<int>(2));
  EXPECT_EQ(started().first().rows.at(2).songId,
            QStringLiteral("5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e05#2"));
  EXPECT_EQ(started().first().rows.at(2).title, std::optional<QString>("Right"));
  page->findChild<QPushButton*>(QStringLiteral("playAll"))->click();
  ASSERT_EQ(started().size(), 2);
  EXPECT_FALSE(started().last().start.has_value());
  UserSettings::instance()->setMinSubsongSeconds(5);
}

// A container played from its subsong list is stored under its song id, "#" and the subsong.
// The page opened from the catalogue row (the bare id) finds that one file: it lists the
// subsongs without downloading it again, offers to download it again or delete it, and its
// other subsongs play from it.
TEST_F(PagesScreensTest, AContainerPlayedFromItsListIsFoundFromItsCatalogueRow) {
  const QString song = QStringLiteral("5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e06");
  const QString file =
      QuavenDb::onlineLibraryDir() + QStringLiteral("/elsewhere/Game Tunes/game.nsf");
  touch(file);
  {
    QFile m3u(QFileInfo(file).absolutePath() + QStringLiteral("/game.m3u"));
    ASSERT_TRUE(m3u.open(QIODevice::WriteOnly));
    m3u.write("game.nsf::NSF,1,Intro,1:30\ngame.nsf::NSF,2,Boss,0:45\n");
  }
  onDb(*db, [&](sqlite3* c) {
    localdb::UpsertTrack t;
    t.filePath = file;
    t.onlineId = song + QStringLiteral("#0");
    t.title = QStringLiteral("Intro");
    t.source = QStringLiteral("online");
    localdb::upsertTrack(c, t);
  });
  struct Case {
    const char* what;
    bool listed;  // the catalogue row carries its track list
  };
  for (const Case& c : {Case{"a row without its track list", false}, Case{"a listed row", true}}) {
    SCOPED_TRACE(c.what);
    SearchResult row;
    row.songId = song;
    row.collection = QStringLiteral("demo");
    row.title = QStringLiteral("Game Tunes");
    row.filename = QStringLiteral("game.nsf");
    row.formatExt = QStringLiteral("nsf");
    row.downloadUrl = QStringLiteral("http://127.0.0.1:9/files/game.nsf");
    row.subsongCount = 2;
    if (c.listed)
      for (const char* title : {"Intro", "Boss"}) {
        AlbumSubsong s;
        s.subsong = row.subsongs.size();
        s.title = QString::fromLatin1(title);
        row.subsongs << s;
      }
    auto* page = show(new ContainerSubsongScreen(row, app));
    ASSERT_TRUE(waitUntil([&] { return page->bodyState() != QLatin1String("probing"); }, 5000));
    ASSERT_EQ(page->bodyState(), QStringLiteral("list")) << "the file was not found";
    EXPECT_EQ(page->list()->model()->rowCount(), 2);
    const auto offered = [&] {
      QStringList texts;
      if (QMenu* m = page->menu())
        for (const QAction* a : m->actions()) texts << a->text();
      return texts.contains(l10n().playerRedownload()) &&
             texts.contains(l10n().trackOptionsDeleteDownload());
    };
    EXPECT_TRUE(waitUntil(offered, 3000)) << "no re-download or delete for the downloaded file";
    // Another subsong played from this list plays the same file; nothing answers for a
    // download here, so a second download never ends.
    auto second = std::make_shared<std::optional<QString>>();
    [](SearchResult r, std::shared_ptr<std::optional<QString>> out) -> QCoro::Task<void> {
      *out = co_await QuavenDb::downloadToLibrary(std::move(r));
    }(page->subsongs()->rows().at(1), second);
    EXPECT_TRUE(waitUntil([&] { return second->has_value(); }, 3000))
        << "the same song downloaded a second time";
    EXPECT_EQ(second->value_or(QString()), file);
    delete page;
  }
}

TEST_F(PagesScreensTest, StatsTabPeriodsAndDrillDown) {
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  onDb(*db, [now](sqlite3* c) {
    for (int i = 0; i < 3; ++i) {
      localdb::UpsertTrack t;
      t.filePath = QStringLiteral("/music/t%1.mod").arg(i);
      t.title = QStringLiteral("Tune %1").arg(i);
      t.artist = QStringLiteral("Nova");
      t.metaAlbum = QStringLiteral("Voyage");
      t.formatExt = QStringLiteral("mod");
      const QString id = localdb::upsertTrack(c, t);
      for (int p = 0; p <= i; ++p)
        localdb::exec(c, "INSERT INTO play_events (track_id, played_at, played_ms, backend) "
                         "VALUES (?, ?, 20000, 'openmpt')",
                      {id, now - 3600 * p});
    }
  });
  auto* page = show(new StatsScreen(nullptr, db));
  ASSERT_TRUE(waitUntil([&] { return page->figuresShown(); }, 5000));
  const auto plays = [&] {
    return page->findChildren<StatCard*>().first()->value();
  };
  EXPECT_EQ(plays(), QStringLiteral("6"));
  // This year: one bar per month; a tap on this month's bar narrows the figures to it.
  Chip* year = page->periodChips().at(2);
  year->click();
  ASSERT_TRUE(waitUntil([&] { return page->loader()->period().key == QLatin1String("year"); }, 3000));
  ASSERT_TRUE(waitUntil([&] { return !page->loader()->loading(); }, 3000));
  EXPECT_TRUE(year->selected());
  StatsBarChart* chart = page->chart();
  ASSERT_TRUE(waitUntil([&] { return !chart->points().isEmpty(); }, 3000));
  EXPECT_EQ(chart->points().size(), QDate::currentDate().month());
  page->scrollArea()->ensureWidgetVisible(chart);
  QTest::mouseClick(chart, Qt::LeftButton, {},
                    QPoint(chart->width() - 2, StatsBarChart::kChartHeight / 2));
  ASSERT_TRUE(waitUntil([&] { return page->drillChip()->isVisible(); }, 3000));
  EXPECT_EQ(page->loader()->drill()->key,
            QStringLiteral("m") + QDate::currentDate().toString(QStringLiteral("yyyy-MM")));
  EXPECT_EQ(chart->selectedIndex(), chart->points().size() - 1);
  // F5 loads again; the drill chip's close mark ends the drill-down.
  const int generation = page->loader()->generation();
  QTest::keyClick(page, Qt::Key_F5);
  ASSERT_TRUE(waitUntil([&] { return page->loader()->generation() > generation; }, 3000));
  Chip* drill = page->drillChip();
  QTest::mouseClick(drill, Qt::LeftButton, {}, QPoint(drill->width() - 10, drill->height() / 2));
  ASSERT_TRUE(waitUntil([&] { return !page->drillChip()->isVisible(); }, 3000));
  EXPECT_FALSE(page->loader()->drill().has_value());
}

namespace {
// n tracks of one artist, track i played i + 1 times in the last hour; one more track played
// 40 days ago, which only the longer periods count.
void playHistory(LocalDb& db, int n) {
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  onDb(db, [now, n](sqlite3* c) {
    localdb::transaction(c, [&] {
      for (int i = 0; i <= n; ++i) {
        localdb::UpsertTrack t;
        t.filePath = QStringLiteral("/music/long%1.mod").arg(i);
        t.title = QStringLiteral("A rather long title for tune number %1 of the night").arg(i);
        t.artist = QStringLiteral("Nova");
        t.formatExt = QStringLiteral("mod");
        const QString id = localdb::upsertTrack(c, t);
        const qint64 at = i == n ? now - 40 * 86400 : now - 600;
        for (int p = 0; p <= (i == n ? 0 : i); ++p)
          localdb::exec(c, "INSERT INTO play_events (track_id, played_at, played_ms, backend) "
                           "VALUES (?, ?, 20000, 'openmpt')",
                        {id, at - p});
      }
    });
  });
}
}  // namespace

// Choosing another period: until its figures are in, the page shows it is loading, never the
// figures of the period before under the new chip; then the new period's figures.
TEST_F(PagesScreensTest, AChosenPeriodShowsLoadingNeverThePeriodBefore) {
  playHistory(*db, 3);
  auto* page = show(new StatsScreen(nullptr, db));
  ASSERT_TRUE(waitUntil([&] { return page->figuresShown(); }, 5000));
  StatCard* plays = page->findChildren<StatCard*>().first();
  EXPECT_EQ(plays->value(), QStringLiteral("6"));  // 1 + 2 + 3 in the last 30 days
  Chip* all = page->periodChips().at(3);
  // The database is kept busy through the click: answers that are ready before they are
  // awaited would otherwise arrive within it, and the loading state would never be seen.
  QSemaphore busy;
  QFuture<void> holding = db->run([&busy](sqlite3*) { busy.acquire(); });
  QTest::mouseClick(all, Qt::LeftButton);
  EXPECT_TRUE(all->selected());
  EXPECT_FALSE(page->figuresShown());
  EXPECT_FALSE(plays->isVisible()) << "no 30-day figure under the all-time chip";
  EXPECT_FALSE(page->chart()->isVisible());
  busy.release();
  holding.waitForFinished();
  ASSERT_TRUE(waitUntil([&] { return page->figuresShown(); }, 5000));
  EXPECT_TRUE(plays->isVisible());
  EXPECT_EQ(plays->value(), QStringLiteral("7"));
  EXPECT_TRUE(page->chart()->isVisible());
  EXPECT_GT(statsPeak(page->chart()->points()), 0);
}

// The page is built over several events so that opening the tab stays quick: a page closed
// before its later steps ran goes cleanly, and a period chosen before the figures' widgets
// exist is the one whose figures they show.
TEST_F(PagesScreensTest, StatsPageBuiltInStepsAfterOpening) {
  playHistory(*db, 3);
  delete new StatsScreen(nullptr, db);
  auto* page = show(new StatsScreen(nullptr, db));
  QCoreApplication::sendPostedEvents(page, QEvent::MetaCall);  // the chips' step alone
  ASSERT_EQ(page->periodChips().size(), 4);
  ASSERT_EQ(page->chart(), nullptr);
  Chip* all = page->periodChips().at(3);
  QTest::mouseClick(all, Qt::LeftButton);
  EXPECT_TRUE(all->selected());
  ASSERT_TRUE(waitUntil([&] { return page->figuresShown(); }, 5000));
  EXPECT_TRUE(all->selected());
  EXPECT_EQ(page->findChildren<StatCard*>().first()->value(), QStringLiteral("7"));
  EXPECT_TRUE(page->chart()->isVisible());
}

// The Stats tab's first open: until the downloaded files are measured, their section says it
// is loading; it never shows its cards without figures.
TEST_F(PagesScreensTest, DownloadedFilesSayTheyAreLoadingUntilMeasured) {
  playHistory(*db, 3);
  touch(QuavenDb::onlineLibraryDir() + QStringLiteral("/demo/a.mod"));
  auto* page = show(new StatsScreen(nullptr, db));
  // The page's own steps only (the chips, the figures' widgets, their showing): the
  // measuring's answer, unless it was there at once, is another receiver's event and has not
  // come yet.
  for (int step = 0; step < 3; ++step) {
    QCoreApplication::sendPostedEvents(page, QEvent::MetaCall);
    for (QWidget* w : page->findChildren<QWidget*>())
      QCoreApplication::sendPostedEvents(w, QEvent::MetaCall);
  }
  auto* section = page->findChild<QWidget*>(QStringLiteral("stats-footprint"));
  auto* loading = page->findChild<QWidget*>(QStringLiteral("stats-footprint-loading"));
  StatCard* files = nullptr;
  for (StatCard* card : page->findChildren<StatCard*>())
    if (card->label() == l10n().statsFilesLabel()) files = card;
  ASSERT_TRUE(section && files);
  EXPECT_TRUE(section->isVisible());
  EXPECT_FALSE(files->isVisible() && files->value().isEmpty()) << "cards without figures";
  EXPECT_TRUE(files->isVisible() || (loading && loading->isVisible()))
      << "neither its figures nor that it is loading";
  ASSERT_TRUE(waitUntil([&] { return files->isVisible(); }, 5000));
  EXPECT_EQ(files->value(), QStringLiteral("1"));
  EXPECT_FALSE(loading && loading->isVisible());
}

// A "See all" list fills its page: no sideways scroll bar, no blank band under its rows.
TEST_F(PagesScreensTest, SeeAllListsFillThePageWithoutScrollingSideways) {
  playHistory(*db, 30);
  auto* nav = show(new Navigator);
  auto* stats = new StatsScreen(nullptr, db);
  nav->setRoot(stats);
  ASSERT_TRUE(waitUntil([&] { return stats->figuresShown(); }, 5000));
  QWidget* seeAll = nullptr;
  for (QWidget* w : stats->findChildren<QWidget*>())
    if (auto* b = qobject_cast<QAbstractButton*>(w);
        !seeAll && b && b->isVisible() && b->text() == l10n().statsSeeAll())
      seeAll = b;  // the first: the top tracks
  ASSERT_TRUE(seeAll);
  stats->scrollArea()->ensureWidgetVisible(seeAll);
  QTest::mouseClick(seeAll, Qt::LeftButton);
  auto* list = qobject_cast<StatsListPage*>(nav->topPage());
  ASSERT_TRUE(list);
  ASSERT_TRUE(waitUntil([&] { return list->loaded(); }, 5000));
  spin(50);
  EXPECT_EQ(list->model()->rowCount(), 30);
  EXPECT_FALSE(list->list()->horizontalScrollBar()->isVisible());
  EXPECT_TRUE(list->list()->verticalScrollBar()->isVisible());
  EXPECT_EQ(list->list()->mapTo(list, QPoint(0, list->list()->height())).y(), list->height());
  for (const QModelIndex& i : {list->model()->index(0, 0), list->model()->index(5, 0)})
    EXPECT_LE(list->list()->visualRect(i).right(), list->list()->viewport()->width());
}

// The statistics' lists and a container's subsongs answer the keys as they answer the pointer:
// Return or Space on the current row does what its click does; the menu key opens a subsong's
// options, as its ⋮ does.
// A full top list over a library this build cannot read says why instead of loading for ever.
TEST_F(PagesScreensTest, ATopListOverAnUnreadableLibrarySaysWhy) {
  QTemporaryDir dir;
  const QString path = dir.path() + QStringLiteral("/newer.db");
  localdb::MigrationEnv env;
  env.appSupportDir = dir.path();
  {
    LocalDb written(path, env);
    ASSERT_TRUE(QCoro::waitFor(written.initialize()));
  }
  {
    localdb::Connection c = localdb::openConnection(path);
    localdb::exec(c.get(), "PRAGMA user_version = 999");
  }
  LocalDb newer(path, env);
  ASSERT_FALSE(QCoro::waitFor(newer.initialize()));
  auto* page = show(new StatsListPage(QStringLiteral("Top tracks"), StatsListPage::Query(),
                                      nullptr, &newer));
  EXPECT_TRUE(waitUntil([&] { return shownLabelTexts(page).contains(l10n().libraryDbNewerVersion()); },
                        3000))
      << shownLabelTexts(page).join(" | ").toStdString();
  for (Spinner* s : page->findChildren<Spinner*>()) EXPECT_FALSE(s->isVisible());
  delete page;
}

TEST_F(PagesScreensTest, TheStatisticsAndSubsongListsOpenTheirRowsFromTheKeyboard) {
  keyboardaccess::install();
  playHistory(*db, 3);
  auto* nav = show(new Navigator);
  auto* stats = new StatsScreen(nullptr, db);
  nav->setRoot(stats);
  ASSERT_TRUE(waitUntil([&] { return stats->figuresShown(); }, 5000));
  const QList<FitListView*> sections = stats->findChildren<FitListView*>();
  ASSERT_GE(sections.size(), 3);
  FitListView* artists = sections.at(2);  // tracks, albums, artists
  ASSERT_GT(artists->model()->rowCount(), 0);
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
    SCOPED_TRACE(QTest::toString(key));
    stats->scrollArea()->ensureWidgetVisible(artists);
    pressOnRow(artists, 0, key);
    auto* page = qobject_cast<StatsListPage*>(nav->topPage());
    ASSERT_TRUE(page) << "the top artist opened nothing";
    // Its songs' page; an artist of the see-all page opens the same way.
    nav->pop();
    spin(50);
  }
  StatsListPage::Query q;
  q.kind = StatsListPage::Kind::Artists;
  auto* all = new StatsListPage(QStringLiteral("Artists"), q, nullptr, db);
  nav->push(all);
  ASSERT_TRUE(waitUntil([&] { return all->loaded() && all->model()->rowCount() > 0; }, 5000));
  pressOnRow(all->list(), 0, Qt::Key_Space);
  EXPECT_NE(nav->topPage(), all) << "Space on a see-all artist opened nothing";

  app.play = &play;
  auto* page = show(new ContainerSubsongScreen(twinEngines(), app));
  ASSERT_TRUE(waitUntil([&] { return page->bodyState() == QLatin1String("list"); }, 3000));
  pressOnRow(page->list(), 2, Qt::Key_Space);
  ASSERT_FALSE(play.of(QStringLiteral("playRows")).isEmpty()) << "Space on a subsong played nothing";
  EXPECT_EQ(play.of(QStringLiteral("playRows")).last().start, std::optional<int>(2));
  pressOnRow(page->list(), 1, Qt::Key_Menu);
  ModalSheet* options = nullptr;
  EXPECT_TRUE(waitUntil([&] {
    for (ModalSheet* m : window->findChildren<ModalSheet*>())
      if (m->isVisible() && !m->result().isFinished()) options = m;
    return options != nullptr;
  }, 3000)) << "the menu key opened no options";
  if (options) options->finish();
}

// The productions' one icon-only control in the bar says what it is for.
TEST_F(PagesScreensTest, TheProductionsSortButtonSaysWhatItDoes) {
  auto* page = show(new ProductionsBrowseScreen(nullptr));
  QToolButton* sort = page->sortButton();
  ASSERT_TRUE(sort->isVisible());
  EXPECT_EQ(sort->toolTip(), l10n().commonSort());
  delete page;
}
