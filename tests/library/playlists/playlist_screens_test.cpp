// The playlist screens on a real library database: what the rows show, search, the filter
// threshold, the Delete key, the add-to-playlist sheet, the option rows and the display
// name's bounds. Each screen is grabbed to PNG at a wide and a narrow size, in English and
// in German (artefacts in the build tree).
#include "l10n/app_localizations.h"
#include "blocks/list_filter_field.h"
#include "library/playlists/add_to_playlist_sheet.h"
#include "library/playlists/favourites_loader.h"
#include "library/playlists/favourites_screen.h"
#include "library/playlists/library_playlists_screen.h"
#include "ui/app_context.h"
#include "library/playlists/local_playlist_screen.h"
#include "library/playlists/playlist_account.h"
#include "support/fake_playlist_remote.h"
#include "catalogue/quaven_db.h"
#include "blocks/playlist_dialogs.h"
#include "library/playlists/playlist_options.h"
#include "library/playlists/playlist_rows.h"
#include "persistence/local_db.h"
#include "persistence/track_queries.h"
#include "persistence/user_settings.h"
#include "sync/sync_clock.h"
#include "sync/sync_service.h"
#include "ui/keyboard_access.h"
#include "ui/modal_sheet.h"
#include "ui/navigator.h"
#include "ui/theme.h"
#include "player/shown_colours.h"
#include "support/on_db.h"
#include "support/qstring_print.h"
#include "support/row_key_press.h"
#include "support/catalogue_access.h"
#include "support/dialog_button.h"

#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QListView>
#include <QFile>
#include <QStandardPaths>
#include <QLineEdit>
#include <QPushButton>
#include <QSemaphore>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace localdb;

namespace {

void settle(int ms = 250) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The screens follow the database through a debounced notification and a reload on its
// worker: on a loaded machine that takes longer than any fixed wait, so a check waits for
// its condition (up to 10 s).
template <typename Done>
void settleUntil(Done done) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The entry ids of a playlist in their stored positions.
QList<qint64> storedEntryOrder(const QString& playlistId) {
  return onDb([playlistId](sqlite3* c) {
    QList<qint64> out;
    for (const Row& r : query(c, "SELECT id FROM playlist_tracks WHERE playlist_id = ? ORDER BY position",
                              {playlistId}))
      out << r.value("id").toLongLong();
    return out;
  });
}

struct Library {
  QString folder, inner, mixes, big, favouriteTrack;
};

// Folders "Chip" (holding "Inner") and "Amiga", a playlist "Mixes" in "Chip" with three
// tracks, a top-level playlist of twelve tracks ("Long"), favourites.
Library fillLibrary() {
  static std::optional<Library> made;
  if (made) return *made;
  LocalDb* db = LocalDb::instance();
  EXPECT_TRUE(QCoro::waitFor(db->initialize()));
  // The tracks' files exist (empty).
  const QString music =
      QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/local");
  QDir().mkpath(music);
  Library lib = onDb([music](sqlite3* c) {
    Library l;
    l.folder = createPlaylistFolder(c, QStringLiteral("Chip"), std::nullopt);
    l.inner = createPlaylistFolder(c, QStringLiteral("Inner"), l.folder);
    createPlaylistFolder(c, QStringLiteral("Amiga"), std::nullopt);
    auto track = [c, music](const QString& title, const QString& artist) {
      UpsertTrack u;
      u.filePath = music + QLatin1Char('/') + title + QStringLiteral(".mod");
      QFile f(u.filePath);
      f.open(QIODevice::WriteOnly);
      u.title = title;
      u.artist = artist;
      return upsertTrack(c, u);
    };
    l.mixes = createPlaylist(c, QStringLiteral("Mixes"), l.folder);
    addTracksToPlaylists(
        c, AppRoots{}, {l.mixes},
        {track("Stardust", "Jester"), track("Ænigma", "Ørjan"), track("Elysium", "Jester")}, false);
    l.big = createPlaylist(c, QStringLiteral("Long listening session with a very long name"));
    QStringList ids;
    for (int i = 1; i <= 12; ++i)
      ids << track(QStringLiteral("Tune %1").arg(i, 2, 10, QLatin1Char('0')),
                   i % 2 ? QStringLiteral("Lizardking") : QStringLiteral("Purple Motion"));
    addTracksToPlaylists(c, AppRoots{}, {l.big}, ids, false);
    l.favouriteTrack = ids.first();
    return l;
  });
  QCoro::waitFor(db->setFavorite(lib.favouriteTrack, true));
  made = lib;
  return lib;
}

class Screens : public ::testing::TestWithParam<const char*> {
protected:
  void SetUp() override {
    setCurrentAppLocale(AppLocale::fromTag(QString::fromLatin1(GetParam())));
    lib = fillLibrary();
    window.resize(1280, 800);
    window.setRoot(new QWidget);
    window.show();
  }
  void TearDown() override { setCurrentAppLocale(AppLocale::fromTag(QStringLiteral("en"))); }
  template <typename W>
  W* push(W* page) {
    window.push(page);
    settle();
    return page;
  }
  void grab(const QString& name) {
    for (const QSize size : {QSize(1280, 800), QSize(420, 800)}) {
      window.resize(size);
      settle(150);
      const QString dir = QDir::currentPath() + QStringLiteral("/grabs");
      QDir().mkpath(dir);
      const QString file = QStringLiteral("%1/playlists_%2_%3_%4.png")
                               .arg(dir, name, size.width() > 600 ? "wide" : "narrow",
                                    QString::fromLatin1(GetParam()));
      EXPECT_TRUE(window.grab().save(file)) << file.toStdString();
    }
    window.resize(1280, 800);
  }
  QStringList titles(PlaylistRowModel* m) {
    QStringList out;
    for (const PlaylistRow& r : m->rows()) out << r.title;
    return out;
  }

  Library lib;
  AppContext ctx;
  Navigator window;
};

}  // namespace

TEST_P(Screens, PlaylistsTopLevelFolderAndSearch) {
  auto* top = push(new LibraryPlaylistsScreen(std::nullopt, ctx));
  const AppLocalizations& t = l10n();
  settleUntil([&] { return top->model()->rows().size() >= 4; });
  EXPECT_EQ(titles(top->model()).mid(0, 3),
            (QStringList{t.libraryFavorites(), QStringLiteral("Amiga"), QStringLiteral("Chip")}));
  EXPECT_TRUE(titles(top->model())
                  .contains(QStringLiteral("Long listening session with a very long name")));
  EXPECT_FALSE(top->upTarget()->isVisible());
  grab(QStringLiteral("top"));

  // Only spaces is not a search; a word searches every folder and hides the rest.
  top->searchField()->setText(QStringLiteral("   "));
  settle();
  EXPECT_EQ(top->model()->rows().first().title, t.libraryFavorites());
  top->searchField()->setText(QStringLiteral("mix"));
  settleUntil([&] { return titles(top->model()) == QStringList{QStringLiteral("Mixes")}; });
  EXPECT_EQ(titles(top->model()), (QStringList{QStringLiteral("Mixes")}));
  top->searchField()->clear();
  settle();

  auto* chip = push(new LibraryPlaylistsScreen(PlaylistFolder{lib.folder, "Chip", {}}, ctx));
  settleUntil([&] { return chip->model()->rows().size() == 2; });
  EXPECT_EQ(titles(chip->model()), (QStringList{QStringLiteral("Inner"), QStringLiteral("Mixes")}));
  grab(QStringLiteral("folder"));
}

TEST_P(Screens, LocalPlaylistFilterDeleteKeyAndPlay) {
  const auto big = QCoro::waitFor(LocalDb::instance()->playlistById(lib.big));
  ASSERT_TRUE(big);
  QList<TrackRecord> started;
  std::optional<int> startedAt;
  auto* screen = push(new LocalPlaylistScreen(
      *big, [&](QWidget*, QList<TrackRecord> tracks, std::optional<int> start) {
        started = tracks;
        startedAt = start;
        // Playing records the play: the database changes and the list reloads.
        LocalDb::instance()->notifyListenersNow();
      }, nullptr));
  // The whole playlist is read on the database's worker and a pool: push's settle is not enough.
  settleUntil([&] { return !screen->view().entries().isEmpty() && !screen->partial(); });
  const qsizetype n = screen->view().entries().size();
  ASSERT_GE(n, 9);
  EXPECT_TRUE(screen->filterField()->isVisible());  // more than 8 entries
  grab(QStringLiteral("local"));

  screen->setQuery(QStringLiteral("purple"));
  EXPECT_GT(screen->model()->rowCount(), 0);
  EXPECT_LT(screen->model()->rowCount(), n);
  EXPECT_FALSE(screen->model()->rowAt(0).handle);  // no reorder under a filter
  screen->playAll();
  EXPECT_EQ(started.size(), n);  // the whole playlist, whatever the filter shows
  EXPECT_FALSE(startedAt);
  screen->setQuery({});

  // A click plays the row; after the reload that follows it is still the current row, so
  // the Delete key acts on it, and only once its question is answered.
  QListView* list = screen->list();
  const QRect second = list->visualRect(screen->model()->index(1, 0));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center() - QPoint(second.width() / 4, 0));
  EXPECT_EQ(startedAt, std::optional<int>(1));
  settle(400);
  EXPECT_EQ(list->currentIndex().row(), 1);
  const qint64 removed = screen->view().entries()[1].id;
  QTest::keyClick(list, Qt::Key_Delete);
  ASSERT_TRUE(clickDialogButton(l10n().playerCancel()));
  settle();
  EXPECT_EQ(screen->view().entries().size(), n) << "cancelled: nothing removed";
  QTest::keyClick(list, Qt::Key_Delete);
  ASSERT_TRUE(clickDialogButton(l10n().commonDelete()));
  settleUntil([&] { return screen->view().entries().size() == n - 1; });
  ASSERT_EQ(screen->view().entries().size(), n - 1);
  for (const PlaylistEntry& e : screen->view().entries()) EXPECT_NE(e.id, removed);
  // The row that took its place is the current one now.
  EXPECT_EQ(list->currentIndex().row(), 1);

  screen->setEditing(true);
  grab(QStringLiteral("local_edit"));
  screen->setEditing(false);
}

TEST_P(Screens, AddToPlaylistSheetTicksAndAdds) {
  FakePlaylistRemote remote;
  auto* sheet = push(new AddToPlaylistSheet(
      [this]() -> QCoro::Task<QStringList> { co_return QStringList{lib.favouriteTrack}; },
      &remote));
  const AppLocalizations& t = l10n();
  EXPECT_EQ(sheet->confirmButton()->text(), t.playlistSelectOne());
  EXPECT_FALSE(sheet->confirmButton()->isEnabled());
  grab(QStringLiteral("add_sheet"));
  sheet->enterFolder(PlaylistFolder{lib.folder, "Chip", {}});
  settleUntil([&] { return sheet->playlists().size() == 1; });
  ASSERT_EQ(sheet->playlists().size(), 1);
  sheet->setTicked(lib.mixes, true);
  sheet->filter()->setText(QStringLiteral("long"));  // a filter keeps the ticks
  settle();
  sheet->setTicked(lib.big, true);
  EXPECT_EQ(sheet->confirmButton()->text(), t.playlistAddToN(2));
  grab(QStringLiteral("add_sheet_ticked"));
  // Nothing matches: the hint takes the list's place, right under the filter.
  sheet->filter()->setText(QStringLiteral("no such playlist"));
  settleUntil([&] { return sheet->playlists().isEmpty(); });
  QLabel* hint = nullptr;
  for (QLabel* l : sheet->findChildren<QLabel*>())
    if (l->isVisible() && l->text() == t.playlistNoMatch()) hint = l;
  ASSERT_TRUE(hint);
  const int filterBottom = sheet->filter()->mapTo(sheet, QPoint(0, sheet->filter()->height())).y();
  EXPECT_LT(hint->mapTo(sheet, QPoint()).y(), filterBottom + 24);
  sheet->filter()->setText(QStringLiteral("long"));
  settle();
  const qint64 before = QCoro::waitFor(LocalDb::instance()->getPlaylistEntryRefs(lib.mixes)).size();
  // The big playlist holds the track already: no dialog only when nothing is there twice, so
  // add to Mixes alone.
  sheet->setTicked(lib.big, false);
  if (QLatin1String(GetParam()) != QLatin1String("en")) return;  // added once: no duplicate
  // Backed up to the account: its copy there is sent again through the sheet's remote.
  QCoro::waitFor(LocalDb::instance()->setPlaylistServerLink(lib.mixes, QStringLiteral("srv-m")));
  QCoro::waitFor(sheet->confirm());
  EXPECT_EQ(QCoro::waitFor(LocalDb::instance()->getPlaylistEntryRefs(lib.mixes)).size(),
            before + 1);
  settleUntil([&] { return !remote.calls.isEmpty(); });
  EXPECT_EQ(remote.calls, QStringList{"push:" + lib.mixes});
  QCoro::waitFor(LocalDb::instance()->setPlaylistServerLink(lib.mixes, std::nullopt));
}

namespace {

// Where a widget's text is drawn, in its window: the box of the pixels that stand out from
// the ground it is drawn on.
QRect drawnText(QWidget* w) {
  const QImage img = shownArea(w);
  const QColor ground = shownGround(img);
  QRect box;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (contrastRatio(QColor::fromRgb(img.pixel(x, y)), ground) > 1.5) box |= QRect(x, y, 1, 1);
  return box.translated(w->mapTo(w->window(), QPoint()));
}

}  // namespace

// The sheet over an empty folder, in both themes: the hint's text drawn 24 px in from the
// sheet's column and 24 px below the folder's path, reading at 4.5:1 or better; the sheet only
// as tall as what it holds, its button right under the hint.
TEST_P(Screens, AddToPlaylistSheetEmptyHintSitsInItsPaddingAndReads) {
  const AppLocalizations& t = l10n();
  for (const Brightness b : {Brightness::Light, Brightness::Dark}) {
    SCOPED_TRACE(b == Brightness::Light ? "light" : "dark");
    Theme::apply(qApp, ColorScheme::fromSeed(Theme::seed(), b));
    showAddToPlaylistSheet(
        &window, []() -> QCoro::Task<QStringList> { co_return {}; }, nullptr);
    auto* sheet = window.findChild<AddToPlaylistSheet*>();
    ASSERT_TRUE(sheet);
    sheet->enterFolder(PlaylistFolder{lib.inner, "Inner", {}});
    QWidget* panel = sheet->parentWidget();
    QLabel* hint = nullptr;
    settleUntil([&] {
      for (QLabel* l : sheet->findChildren<QLabel*>())
        if (l->isVisible() && l->text() == t.playlistNoneCreateHint()) hint = l;
      return hint && panel->geometry().bottom() == window.height() - 1;
    });
    ASSERT_TRUE(hint);
    settle(100);
    const QRect text = drawnText(hint);
    ASSERT_FALSE(text.isEmpty());
    const int column = sheet->mapTo(&window, QPoint()).x();
    // Above it, the folder's path under the filter field.
    QWidget* path = sheet->findChild<QWidget*>(QStringLiteral("backButton"))->parentWidget();
    ASSERT_TRUE(path->isVisible());
    const int above = path->mapTo(&window, QPoint(0, path->height())).y();
    EXPECT_GE(text.left() - column, 24) << "the text is not in its padding";
    EXPECT_LE(text.left() - column, 27);
    EXPECT_GE(text.top() - above, 24) << "the text touches the path row";
    const int buttonTop = sheet->confirmButton()->mapTo(&window, QPoint()).y();
    EXPECT_LE(buttonTop - text.bottom(), 24 + 16 + 8) << "the sheet is taller than what it holds";
    EXPECT_GE(shownContrastIn(hint, text.translated(-hint->mapTo(&window, QPoint()))), 4.5);
    ModalSheet::of(sheet)->finish();
    settleUntil([&] { return !window.findChild<AddToPlaylistSheet*>(); });
  }
  Theme::apply(qApp, ColorScheme::fromSeed(Theme::seed(), Brightness::Dark));
}

// The sheet by the keys alone: Space ticks a playlist and the keys stay on its row, so a
// second Space unticks it; Return enters a folder and the keys go to its first row; the back
// button, named, takes them back to the row of the folder they left.
TEST_P(Screens, AddToPlaylistSheetKeepsTheKeysOnTheirRow) {
  if (QString::fromLatin1(GetParam()) != QLatin1String("en")) GTEST_SKIP();
  keyboardaccess::install();
  showAddToPlaylistSheet(
      &window, []() -> QCoro::Task<QStringList> { co_return {}; }, nullptr);
  auto* sheet = window.findChild<AddToPlaylistSheet*>();
  ASSERT_TRUE(sheet);
  settleUntil([&] { return !sheet->folders().isEmpty(); });
  const auto row = [&](const QString& name) -> QWidget* {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return sheet->findChild<QWidget*>(name);
  };
  const auto keysOn = [] {
    // A row made again is deleted once the loop comes round: where are the keys then.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QWidget* f = QApplication::focusWidget();
    if (!f) return QStringLiteral("(nothing)");
    return f->objectName().isEmpty() ? QString::fromLatin1(f->metaObject()->className())
                                     : f->objectName();
  };
  const QString big = QStringLiteral("playlist-") + lib.big;
  ASSERT_TRUE(row(big));
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  row(big)->setFocus(Qt::TabFocusReason);
  ASSERT_EQ(keysOn(), big);
  QTest::keyClick(row(big), Qt::Key_Space);
  settle(100);
  EXPECT_EQ(sheet->selected(), QStringList{lib.big});
  ASSERT_EQ(keysOn(), big) << "the keys left the row they ticked";
  QTest::keyClick(row(big), Qt::Key_Space);
  settle(100);
  EXPECT_TRUE(sheet->selected().isEmpty());

  const QString chip = QStringLiteral("folder-") + lib.folder;
  row(chip)->setFocus(Qt::TabFocusReason);
  QTest::keyClick(row(chip), Qt::Key_Return);
  settleUntil([&] { return sheet->playlists().size() == 1; });
  settle(100);
  EXPECT_EQ(keysOn(), QStringLiteral("folder-") + lib.inner) << "not on the folder's first row";

  auto* back = sheet->findChild<QToolButton*>(QStringLiteral("backButton"));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->toolTip(), l10n().navBack());
  back->setFocus(Qt::TabFocusReason);
  QTest::keyClick(back, Qt::Key_Space);
  settleUntil([&] { return sheet->folders().size() >= 2; });
  settle(100);
  EXPECT_EQ(keysOn(), chip) << "not back on the folder left";

  // Tab reads the sheet as the eye does: from the filter down every row, then the button.
  QTest::keyClick(row(big), Qt::Key_Space);  // a tick, so that the button takes the keys
  settle(100);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QList<QWidget*> rows;
  for (QAbstractButton* b : sheet->findChildren<QAbstractButton*>())
    if (b->isVisible() && (b->objectName().startsWith(QLatin1String("folder-")) ||
                           b->objectName().startsWith(QLatin1String("playlist-"))))
      rows << b;
  std::sort(rows.begin(), rows.end(), [sheet](QWidget* a, QWidget* b) {
    return a->mapTo(sheet, QPoint()).y() < b->mapTo(sheet, QPoint()).y();
  });
  QStringList expected;
  for (QWidget* r : rows) expected << r->objectName();
  expected << QStringLiteral("confirmButton");
  sheet->filter()->setFocus(Qt::TabFocusReason);
  QStringList walked;
  for (qsizetype i = 0; i < expected.size(); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    walked << keysOn();
  }
  EXPECT_EQ(walked, expected);
  ModalSheet::of(sheet)->finish();
  settleUntil([&] { return !window.findChild<AddToPlaylistSheet*>(); });
}

// The playlists page is made again on every change of the library: the keys stay on the
// playlist they were on when a new one comes in above it, and on the row that took its place
// when theirs is deleted.
TEST_P(Screens, PlaylistsKeepTheKeysOnTheirRowWhenTheLibraryChanges) {
  if (QString::fromLatin1(GetParam()) != QLatin1String("en")) GTEST_SKIP();
  keyboardaccess::install();
  auto* top = push(new LibraryPlaylistsScreen(std::nullopt, ctx));
  settleUntil([&] { return top->model()->rowCount() >= 4; });
  const auto rowOf = [&](const QString& title) {
    for (int r = 0; r < top->model()->rowCount(); ++r)
      if (top->model()->rowAt(r).title == title) return r;
    return -1;
  };
  const QString longOne = QStringLiteral("Long listening session with a very long name");
  ASSERT_GE(rowOf(longOne), 0);
  pressOnRow(top->list(), rowOf(longOne), Qt::Key_Shift);
  LocalDb* db = LocalDb::instance();
  const QString first = QCoro::waitFor(db->createPlaylist(QStringLiteral("Aardvark beats")));
  settleUntil([&] { return rowOf(QStringLiteral("Aardvark beats")) >= 0; });
  settle(100);
  const auto keysOn = [&] {
    const QModelIndex at = top->list()->currentIndex();
    return at.isValid() ? top->model()->rowAt(at.row()).title : QStringLiteral("(nothing)");
  };
  EXPECT_EQ(keysOn(), longOne) << "a new playlist moved the keys";

  const int was = top->list()->currentIndex().row();
  pressOnRow(top->list(), rowOf(QStringLiteral("Aardvark beats")), Qt::Key_Shift);
  const int gone = top->list()->currentIndex().row();
  const QString next = top->model()->rowAt(gone + 1).title;
  QCoro::waitFor(db->deletePlaylist(first));
  settleUntil([&] { return rowOf(QStringLiteral("Aardvark beats")) < 0; });
  settle(100);
  EXPECT_EQ(keysOn(), next) << "not on the row that took the deleted one's place";
  EXPECT_LT(gone, was);
}

// A favourite made the way the player makes one (the track row's flag, then the library item)
// shows in the open Favourites screen, and goes when the item is no longer a favourite.
TEST_P(Screens, FavouritesFollowTheFavouriteItems) {
  LocalDb* db = LocalDb::instance();
  const auto track = QCoro::waitFor(db->getTrackById(lib.favouriteTrack));
  ASSERT_TRUE(track);
  const QString ref = track->filePath + QStringLiteral("?subsong=0");
  auto* screen = push(new FavouritesScreen({}));
  EXPECT_EQ(screen->model()->rowCount(), 0);
  QCoro::waitFor(db->setFavorite(lib.favouriteTrack, true));
  QCoro::waitFor(db->addToLibrary(track->track().toFavouriteItem(ref)));
  settleUntil([&] { return screen->model()->rowCount() == 1; });
  ASSERT_EQ(screen->model()->rowCount(), 1);
  EXPECT_EQ(screen->model()->rowAt(0).title, QStringLiteral("Tune 01"));
  EXPECT_TRUE(screen->model()->rowAt(0).enabled);  // its file is here
  grab(QStringLiteral("favourites"));
  QCoro::waitFor(db->setFavorite(lib.favouriteTrack, false));
  QCoro::waitFor(db->setLibraryItemFavorite(QStringLiteral("track"), ref, false));
  settleUntil([&] { return screen->loader()->tracks().isEmpty(); });
  EXPECT_TRUE(screen->loader()->tracks().isEmpty());
}

// The playlist lists answer the keys as they answer the pointer: Return or Space on the
// current row does what its click does, the menu key opens the row's options at the row.
TEST_P(Screens, EveryPlaylistListOpensItsRowsFromTheKeyboard) {
  if (QString::fromLatin1(GetParam()) != QLatin1String("en")) GTEST_SKIP();
  keyboardaccess::install();
  const auto openSheet = [] {
    ModalSheet* sheet = nullptr;
    settleUntil([&] {
      for (QWidget* w : QApplication::allWidgets())
        if (auto* m = qobject_cast<ModalSheet*>(w); m && m->isVisible() && !m->result().isFinished())
          sheet = m;
      return sheet != nullptr;
    });
    return sheet;
  };

  // The playlists: Space opens a folder, the menu key its options.
  auto* top = push(new LibraryPlaylistsScreen(std::nullopt, ctx));
  settleUntil([&] { return top->model()->rows().size() >= 4; });
  int chip = -1;
  for (int r = 0; r < top->model()->rowCount(); ++r)
    if (top->model()->rowAt(r).title == QLatin1String("Chip")) chip = r;
  ASSERT_GE(chip, 0);
  pressOnRow(top->list(), chip, Qt::Key_Menu);
  ModalSheet* options = openSheet();
  ASSERT_TRUE(options) << "the menu key opened no options";
  options->finish();
  settle();
  for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
    pressOnRow(top->list(), chip, key);
    EXPECT_NE(window.topPage(), top) << QTest::toString(key) << " opened nothing";
    if (window.topPage() != top) window.pop();
    settle();
  }

  // A playlist: Space plays the row; the menu key's menu lies on the current row.
  const auto big = QCoro::waitFor(LocalDb::instance()->playlistById(lib.big));
  ASSERT_TRUE(big);
  std::optional<int> startedAt;
  auto* screen = push(new LocalPlaylistScreen(
      *big, [&](QWidget*, QList<TrackRecord>, std::optional<int> start) { startedAt = start; },
      nullptr));
  settleUntil([&] { return !screen->view().entries().isEmpty() && !screen->partial(); });
  QListView* list = screen->list();
  pressOnRow(list, 2, Qt::Key_Space);
  EXPECT_EQ(startedAt, std::optional<int>(2)) << "Space played nothing";
  list->scrollTo(list->model()->index(5, 0));
  pressOnRow(list, 5, Qt::Key_Menu);
  QWidget* menu = QApplication::activePopupWidget();
  ASSERT_TRUE(menu) << "the menu key opened no menu";
  const QRect row = list->visualRect(list->model()->index(5, 0));
  const QPoint rowCentre = list->viewport()->mapToGlobal(row.center());
  EXPECT_LE(std::abs(menu->geometry().top() - rowCentre.y()), row.height())
      << "the menu opened away from the row";
  menu->close();
  settle();
  // While editing, a row's keys tick it as its click does.
  screen->setEditing(true);
  pressOnRow(list, 1, Qt::Key_Space);
  EXPECT_EQ(screen->selected().size(), 1);
  screen->setEditing(false);

  // The favourites: Space plays the row.
  LocalDb* db = LocalDb::instance();
  const auto track = QCoro::waitFor(db->getTrackById(lib.favouriteTrack));
  ASSERT_TRUE(track);
  const QString ref = track->filePath + QStringLiteral("?subsong=0");
  QCoro::waitFor(db->setFavorite(lib.favouriteTrack, true));
  QCoro::waitFor(db->addToLibrary(track->track().toFavouriteItem(ref)));
  std::optional<int> favouriteAt;
  auto* favourites = push(new FavouritesScreen(
      [&](QWidget*, QList<TrackRecord>, std::optional<int> start) { favouriteAt = start; }));
  settleUntil([&] { return favourites->model()->rowCount() == 1; });
  ASSERT_EQ(favourites->model()->rowCount(), 1);
  pressOnRow(favourites->list(), 0, Qt::Key_Space);
  EXPECT_EQ(favouriteAt, std::optional<int>(0)) << "Space played nothing";
  QCoro::waitFor(db->setFavorite(lib.favouriteTrack, false));
  QCoro::waitFor(db->setLibraryItemFavorite(QStringLiteral("track"), ref, false));
}

INSTANTIATE_TEST_SUITE_P(Languages, Screens, ::testing::Values("en", "de"));

TEST(PlaylistOptionRows, FollowLinkAndReview) {
  UserPlaylist local;
  local.id = QStringLiteral("p");
  UserPlaylist linked = local;
  linked.serverId = QStringLiteral("s");
  auto review = [](const char* status) {
    Playlist p;
    p.reviewStatus = QString::fromLatin1(status);
    return std::optional<Playlist>(p);
  };
  struct Case {
    const char* what;
    UserPlaylist playlist;
    std::optional<Playlist> review;
    bool folders;
    QStringList expected;
  };
  const QList<Case> cases = {
      {"local, no folders", local, std::nullopt, false, {"rename", "backup", "publish", "delete"}},
      {"linked, folders",
       linked,
       std::nullopt,
       true,
       {"rename", "move", "backup", "unlink", "publish", "delete"}},
      {"pending",
       linked,
       review("pending"),
       false,
       {"rename", "backup", "unlink", "withdraw", "delete"}},
      {"approved",
       linked,
       review("approved"),
       false,
       {"rename", "backup", "unlink", "withdraw", "delete"}},
      {"rejected",
       linked,
       review("rejected"),
       false,
       {"rename", "backup", "unlink", "publish", "delete"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PlaylistOptions::choicesFor(c.playlist, c.review, c.folders), c.expected) << c.what;
}

TEST(DisplayNameDialog, BoundsAreCheckedBeforeTheService) {
  QStringList sent;
  DisplayNameDialog dlg(
      std::nullopt,
      [&sent](QString name) -> QCoro::Task<DisplayNameResult> {
        sent << name;
        DisplayNameResult r;
        r.displayName = name;
        co_return r;
      },
      nullptr);
  EXPECT_FALSE(dlg.findChild<QWidget*>(QStringLiteral("changeWarning")));
  for (const QString& refused : {QStringLiteral("A"), QStringLiteral("     ")}) {
    dlg.field()->setText(refused);
    dlg.submit();
    EXPECT_EQ(dlg.error(), l10n().accountDisplayNameLength());
    EXPECT_TRUE(sent.isEmpty()) << refused.toStdString();
  }
  dlg.field()->setText(QString(41, QLatin1Char('x')));
  EXPECT_EQ(dlg.field()->text().size(), 40);  // 41 characters cannot be typed
  dlg.submit();
  settle(50);
  EXPECT_EQ(sent, QStringList{QString(40, QLatin1Char('x'))});
  ASSERT_TRUE(dlg.saved());

  DisplayNameDialog change(QStringLiteral("Ann"), {}, nullptr);
  EXPECT_TRUE(change.findChild<QWidget*>(QStringLiteral("changeWarning")));
}

// A playlist longer than the first page: the page is the head of the whole list, and a
// reorder, a removal and a tap made while the rest is still being read act on the whole list.
TEST(LocalPlaylistFirstPage, ReorderRemovalAndPlayWhileTheRestLoads) {
  fillLibrary();
  LocalDb* db = LocalDb::instance();
  constexpr int kEntries = 75;
  const QString id = onDb([](sqlite3* c) {
    QStringList tunes;
    for (const Row& r : query(c, "SELECT id FROM tracks WHERE title LIKE 'Tune %' ORDER BY title"))
      tunes << text(r.value("id"));
    QStringList ids;
    for (int i = 0; i < kEntries; ++i) ids << tunes[i % tunes.size()];
    const QString id = createPlaylist(c, QStringLiteral("Seventy-five"));
    addTracksToPlaylists(c, AppRoots{}, {id}, ids, false);
    return id;
  });
  QList<qint64> whole;
  for (const PlaylistEntry& e : QCoro::waitFor(db->getPlaylistEntryRefs(id))) whole << e.id;
  ASSERT_EQ(whole.size(), kEntries);
  const auto storedOrder = [id] { return storedEntryOrder(id); };

  Navigator window;
  window.resize(1280, 800);
  window.setRoot(new QWidget);
  window.show();
  QList<TrackRecord> started;
  std::optional<int> startedAt;
  auto* screen =
      new LocalPlaylistScreen(*QCoro::waitFor(db->playlistById(id)),
                              [&](QWidget*, QList<TrackRecord> tracks, std::optional<int> start) {
                                started = tracks;
                                startedAt = start;
                              }, nullptr);
  // The database's worker is held after the first page's read, so the rest waits.
  QSemaphore gate;
  struct Release {
    QSemaphore& gate;
    ~Release() { gate.release(); }
  } release{gate};
  auto held = db->run([&gate](sqlite3*) { gate.acquire(); });
  window.push(screen);
  QElapsedTimer waited;
  waited.start();
  while (!screen->partial() && waited.elapsed() < 5000)
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_TRUE(screen->partial()) << "no first page";
  const int page = screen->model()->rowCount();
  ASSERT_GT(page, 0);
  ASSERT_LT(page, kEntries);
  for (int i = 0; i < page; ++i) ASSERT_EQ(screen->view().entries()[i].id, whole[i]) << i;

  screen->tapRow(0);      // plays once the whole queue is there
  screen->moveRow(0, 2);  // shown at once, stored with the whole list
  EXPECT_EQ(screen->view().entries()[2].id, whole[0]);
  screen->removeEntries({whole[5]});
  EXPECT_TRUE(started.isEmpty());
  gate.release();

  QList<qint64> expected = whole;
  expected.move(0, 2);
  expected.removeOne(whole[5]);
  waited.restart();
  while ((screen->partial() || screen->view().ids() != expected) && waited.elapsed() < 10000)
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(screen->view().ids(), expected);
  EXPECT_EQ(storedOrder(), expected);
  EXPECT_EQ(screen->model()->rowCount(), kEntries - 1);
  EXPECT_EQ(started.size(), kEntries);  // the whole playlist, not the first page
  EXPECT_EQ(startedAt, std::optional(2));
}

// A finished account-sync run may have published or withdrawn playlists: the top level reads
// their review states again once the run has ended, and only then.
TEST(PlaylistsFollowTheSync, ReviewStatesAreReadAgainOnceARunEnds) {
  fillLibrary();
  static int reads = 0;
  reads = 0;
  FakePlaylistRemote remote;
  remote.onPublicState = []() -> QCoro::Task<PlaylistAccount::PublicState> {
    ++reads;
    co_return PlaylistAccount::PublicState{};
  };
  TestAccess<QuavenDb>::setBaseUrl(QStringLiteral("http://127.0.0.1:9"));  // a run fails at once
  QCoro::waitFor(UserSettings::instance()->setAuthToken(QStringLiteral("token")));
  {
    SyncService sync(LocalDb::instance(), &SyncClock::system());
    SyncService::setInstance(&sync);
    AppContext ctx;
    ctx.playlists = &remote;
    LibraryPlaylistsScreen screen(std::nullopt, ctx);
    settleUntil([] { return reads == 1; });
    ASSERT_EQ(reads, 1);
    int readsWhileRunning = -1;
    QObject::connect(&sync, &SyncService::changed, &screen, [&] {
      if (sync.isRunning()) readsWhileRunning = reads;
    });
    QCoro::waitFor(sync.syncNow());
    settleUntil([] { return reads == 2; });
    EXPECT_EQ(readsWhileRunning, 1);
    EXPECT_EQ(reads, 2);
    emit sync.changed();  // no run ended
    settle(100);
    EXPECT_EQ(reads, 2);
    SyncService::setInstance(nullptr);
  }
  QCoro::waitFor(UserSettings::instance()->clearAuthToken());
}

// Rows are dragged by their handles; the keys move them too: Alt+Up and Alt+Down move the
// current row one place, the keys stay on it, the order is stored, and neither key moves a
// row past an end or while a filter hides rows.
TEST(LocalPlaylistKeys, AltUpAndDownMoveTheCurrentRow) {
  fillLibrary();
  keyboardaccess::install();
  LocalDb* db = LocalDb::instance();
  const QString id = onDb([](sqlite3* c) {
    QStringList tunes;
    for (const Row& r :
         query(c, "SELECT id FROM tracks WHERE title LIKE 'Tune %' ORDER BY title LIMIT 4"))
      tunes << text(r.value("id"));
    const QString id = createPlaylist(c, QStringLiteral("Four by the keys"));
    addTracksToPlaylists(c, AppRoots{}, {id}, tunes, false);
    return id;
  });
  QList<qint64> order;
  for (const PlaylistEntry& e : QCoro::waitFor(db->getPlaylistEntryRefs(id))) order << e.id;
  ASSERT_EQ(order.size(), 4);
  const auto stored = [id] { return storedEntryOrder(id); };
  Navigator window;
  window.resize(900, 700);
  window.setRoot(new QWidget);
  window.show();
  auto* screen = new LocalPlaylistScreen(*QCoro::waitFor(db->playlistById(id)),
                                         [](QWidget*, QList<TrackRecord>, std::optional<int>) {},
                                         nullptr);
  window.push(screen);
  settleUntil([&] { return screen->view().ids() == order && !screen->partial(); });
  ASSERT_EQ(screen->view().ids(), order);
  QListView* list = screen->list();

  struct Step {
    Qt::Key key;
    int from, to;  // the current row before and after the key
  };
  pressOnRow(list, 1, Qt::Key_Down, Qt::AltModifier);
  // Each key acts on the row the keys stayed on after the one before.
  for (const Step& s : {Step{Qt::Key_Down, 2, 3}, Step{Qt::Key_Down, 3, 3},
                        Step{Qt::Key_Up, 3, 2}}) {
    SCOPED_TRACE(QTest::toString(s.key));
    ASSERT_EQ(list->currentIndex().row(), s.from);
    const qint64 moving = screen->view().ids()[s.from];
    QTest::keyClick(list, s.key, Qt::AltModifier);
    settle(100);
    EXPECT_EQ(list->currentIndex().row(), s.to) << "the keys left the moved row";
    EXPECT_EQ(screen->view().ids()[s.to], moving);
  }
  // Row 1 went down twice, stayed at the end, then came up once.
  const QList<qint64> expected = {order[0], order[2], order[1], order[3]};
  settleUntil([&] { return stored() == expected; });
  EXPECT_EQ(screen->view().ids(), expected);
  EXPECT_EQ(stored(), expected);

  screen->setQuery(QStringLiteral("tune"));
  pressOnRow(list, 1, Qt::Key_Up, Qt::AltModifier);
  settle(100);
  EXPECT_EQ(screen->view().ids(), expected) << "moved under a filter";
}
