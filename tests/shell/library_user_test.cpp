// The library and playlists as a user meets them, in the whole application started as at
// launch with the real engine: a folder of modules imported shows under Local; a track played
// is added to the library; the Library tab's Playlists row opens the playlists page, where a
// folder and a playlist inside it are made through their dialogs; the track goes into the
// playlist through the add-to-playlist sheet; the playlist is reordered, filtered, played,
// and an entry removed with the Delete key; a track made favourite with the player's button
// shows in Favourites. A second run of this program over the same folders (a restart) finds
// it all again. The shell is grabbed to PNG on the way (wide and narrow). Every wait is
// bounded: a step that does not happen fails the test with its name rather than hanging it.

#include <gtest/gtest.h>

#include "support/dialog_button.h"
#include "support/test_entries.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "audio_fixtures.h"
#include "catalogue/client_info.h"
#include "library/library_list_screen.h"
#include "blocks/library_ref_add.h"
#include "library/library_screen.h"
#include "library/local_library_screen.h"
#include "library/playlists/add_to_playlist_sheet.h"
#include "library/playlists/favourites_loader.h"
#include "library/playlists/favourites_screen.h"
#include "library/playlists/library_playlists_screen.h"
#include "library/playlists/local_playlist_screen.h"
#include "library/playlists/playlist_rows.h"
#include "l10n/app_localizations.h"
#include "player/artwork_cache.h"
#include "persistence/data_reset.h"
#include "persistence/local_db.h"
#include "persistence/preference_store.h"
#include "persistence/track_record.h"
#include "persistence/user_settings.h"
#include "playback/player_controller.h"
#include "platform/worker_pools.h"
#include "player/player_options_sheet.h"
#include "shell/app_shell.h"
#include "shell/app_startup.h"
#include "sync/local_import.h"
#include "ui/navigator.h"
#include "whole_app.h"

namespace {

// The player's library actions reach the library's own form, as the shell hands it.
QCoro::Task<std::optional<QString>> libraryForm(QWidget* context, QString refId) {
  return ensureLibraryRefForAdd(QPointer<QWidget>(context), std::move(refId));
}

using wholeapp::visible;
using wholeapp::waitUntil;

using wholeapp::settle;

// The task's result once it has finished, waiting at most `ms`; nothing when it has not
// (a failure names `what`) or when it threw.
template <typename T>
std::optional<T> finish(QCoro::Task<T> task, const char* what, int ms = 20000) {
  auto done = std::make_shared<bool>(false);
  auto result = std::make_shared<std::optional<T>>();
  [](QCoro::Task<T> t, auto done, auto result) -> QCoro::Task<void> {
    try {
      *result = co_await std::move(t);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "threw: " << e.what();
    }
    *done = true;
  }(std::move(task), done, result);
  if (!waitUntil([done] { return *done; }, ms)) ADD_FAILURE() << what << ": not finished in time";
  return *result;
}

bool finish(QCoro::Task<void> task, const char* what, int ms = 20000) {
  return finish(
             [](QCoro::Task<void> t) -> QCoro::Task<bool> {
               co_await std::move(t);
               co_return true;
             }(std::move(task)),
             what, ms)
      .has_value();
}

// Answers the name dialog that is open.
void answerName(const QString& name) {
  ASSERT_TRUE(waitUntil([] { return visible<QLineEdit>("nameField") != nullptr; }))
      << "no name dialog for " << name.toStdString();
  QLineEdit* field = visible<QLineEdit>("nameField");
  QTest::keyClicks(field, name);
  QTest::keyClick(field, Qt::Key_Return);
}

// Presses the button labelled `label` of the dialog that is open.
void pressDialogButton(const QString& label) {
  ASSERT_TRUE(clickDialogButton(label)) << "no dialog with " << label.toStdString();
}

void chooseOption(const QString& choice) {
  const QString name = QStringLiteral("option-") + choice;
  ASSERT_TRUE(waitUntil([&] { return visible<QAbstractButton>(name) != nullptr; }))
      << "no choice " << name.toStdString();
  visible<QAbstractButton>(name)->click();
}

template <typename W>
W* top(AppShell* shell, int tab) {
  W* page = nullptr;
  waitUntil([&] { return (page = qobject_cast<W*>(shell->navigator(tab)->topPage())) != nullptr; });
  return page;
}

QString dataDir() { return qEnvironmentVariable("QUAVEN_USER_TEST_DIR"); }

using wholeapp::useFolders;

using wholeapp::skipFirstRunPages;

void grab(QWidget& window, const QString& name) {
  const QString dir = QDir::currentPath() + QStringLiteral("/grabs");
  QDir().mkpath(dir);
  for (const QSize size : {QSize(1280, 800), QSize(420, 800)}) {
    window.resize(size);
    settle(300);
    window.grab().save(
        QStringLiteral("%1/user_%2_%3.png").arg(dir, name, size.width() > 600 ? "wide" : "narrow"));
  }
  window.resize(1280, 800);
  settle(200);
}

// This program run again on `filter`'s tests in the folders at `dir`.
using wholeapp::Rerun;
wholeapp::Rerun rerun(const QString& filter, const QString& dir) {
  return wholeapp::rerun(filter, "QUAVEN_USER_TEST_DIR", dir);
}

struct App {
  QWidget window;
  App() {
    window.resize(1280, 800);
    startApplication([this](QWidget* root) {
      // The shell follows the window's size (the narrow grabs show its phone layout).
      auto* lay = new QVBoxLayout(&window);
      lay->setContentsMargins(0, 0, 0, 0);
      lay->addWidget(root);
      root->show();
    });
    window.show();
    waitUntil([] { return AppShell::current() && PlayerController::current(); }, 20000);
  }
  ~App() { stopApplication(); }
  AppShell* shell() const { return AppShell::current(); }
};

// A track not played yet is named after its file until its module is read.
QString titleOf(QString title) { return title.endsWith(".mod") ? title.chopped(4) : title; }

QStringList entryTitles(const LocalPlaylistScreen* s) {
  QStringList out;
  for (const PlaylistEntry& e : s->view().entries()) out << titleOf(e.displayTitle());
  return out;
}

}  // namespace

TEST(LibraryUser, ImportPlaylistFavouriteThenRestart) {
  QTemporaryDir home;
  useFolders(home.path());
  skipFirstRunPages();
  // Three modules in a folder outside the application's trees.
  const QString source = home.path() + "/music/Chip Days";
  QDir().mkpath(source);
  for (const char* title : {"Alpha Wave", "Bravo Beat", "Cosmic Drift"}) {
    qa::fixtures::ModSpec spec;
    spec.title = title;
    spec.rows = 64;
    qa::fixtures::writeFile((source + "/" + title + ".mod").toStdString(), qa::fixtures::mod(spec));
  }
  {
    App app;
    AppShell* shell = app.shell();
    ASSERT_TRUE(shell);
    ASSERT_TRUE(waitUntil([] { return wholeapp::appRouter() != nullptr; }));

    // Import the folder (what the folder picker does with its answer); it shows under Local.
    const auto imported = finish(importLocalFolder(&ArtworkCache::localArtworkFromListing, source), "importing the folder");
    ASSERT_TRUE(imported);
    ASSERT_EQ(imported->imported, 3) << imported->errors.join("; ").toStdString();
    shell->onTabSelected(ShellTab::Local);
    auto* local = top<LocalTabScreen>(shell, ShellTab::Local);
    ASSERT_TRUE(local);
    ASSERT_TRUE(waitUntil([&] { return local->importedCount().value_or(0) == 3; }));
    local->openBrowser(LocalBrowseSource::imports);
    auto* browser = top<LocalLibraryScreen>(shell, ShellTab::Local);
    ASSERT_TRUE(browser);
    ASSERT_TRUE(waitUntil([&] { return !browser->loading(); }));
    ASSERT_EQ(browser->view().folders.size(), 1);
    EXPECT_EQ(browser->view().folders.first().name, QStringLiteral("Chip Days"));
    EXPECT_EQ(browser->view().folders.first().count, 3);
    grab(app.window, "local_imports");

    // Play the folder's first track and add it to the library as the player's sheet does.
    browser->listView()->setFocus();
    QTest::keyClick(browser->listView(), Qt::Key_Down);
    QTest::keyClick(browser->listView(), Qt::Key_Return);  // into the folder
    auto* folder = top<LocalLibraryScreen>(shell, ShellTab::Local);
    ASSERT_TRUE(waitUntil([&] { return folder != browser && !folder->loading(); }));
    ASSERT_EQ(folder->view().shownTracks.size(), 3);
    folder->listView()->setCurrentIndex(folder->listView()->model()->index(0, 0));
    QTest::keyClick(folder->listView(), Qt::Key_Return);
    PlayerController* player = PlayerController::current();
    ASSERT_TRUE(waitUntil([&] { return player->isPlaying() && player->position() > 0.2; }, 10000));
    const QString firstPath = player->filePath();
    EXPECT_TRUE(firstPath.endsWith("Alpha Wave.mod")) << firstPath.toStdString();
    const auto added =
        finish(togglePlayerTrackInLibrary(shell, player, firstPath + "?subsong=0", false, [] {},
                                          libraryForm),
               "adding the track to the library");
    EXPECT_EQ(added, std::optional<std::optional<bool>>(std::optional<bool>(true)));

    // The Library tab: the track is among its tracks.
    shell->onTabSelected(ShellTab::Library);
    auto* library = top<LibraryScreen>(shell, ShellTab::Library);
    ASSERT_TRUE(library);
    library->openEntry(3);
    auto* tracks = top<LibraryTracksScreen>(shell, ShellTab::Library);
    ASSERT_TRUE(tracks);
    ASSERT_TRUE(waitUntil([&] { return !tracks->loading() && !tracks->partial(); }));
    QStringList names;
    for (const LibraryItem& i : tracks->model()->rows()) names << titleOf(i.name);
    EXPECT_TRUE(names.contains(QStringLiteral("Alpha Wave"))) << names.join(", ").toStdString();
    grab(app.window, "library_tracks");
    shell->navigator(ShellTab::Library)->pop();

    // The Playlists row opens the playlists page; a folder, and a playlist inside it.
    library->openEntry(0);
    auto* playlists = top<LibraryPlaylistsScreen>(shell, ShellTab::Library);
    ASSERT_TRUE(playlists) << "the Playlists row opens nothing";
    ASSERT_TRUE(waitUntil([&] { return !playlists->loading(); }));
    auto creatingFolder = playlists->create();
    ASSERT_NO_FATAL_FAILURE(chooseOption("folder"));
    ASSERT_NO_FATAL_FAILURE(answerName("Evenings"));
    ASSERT_TRUE(finish(std::move(creatingFolder), "creating the folder"));
    // The choice sheet closes with an animation: its buttons must be gone before the next.
    ASSERT_TRUE(waitUntil([] { return !visible<QAbstractButton>("option-playlist"); }))
        << "the choice sheet stays open";
    int folderRow = -1;
    ASSERT_TRUE(waitUntil([&] {
      for (int i = 0; i < playlists->model()->rowCount(); ++i)
        if (playlists->model()->rowAt(i).title == QStringLiteral("Evenings")) folderRow = i;
      return folderRow >= 0 && playlists->model()->rowAt(folderRow).title == "Evenings";
    }));
    playlists->openRow(folderRow);
    auto* evenings = top<LibraryPlaylistsScreen>(shell, ShellTab::Library);
    ASSERT_TRUE(evenings && evenings != playlists);
    auto creatingPlaylist = evenings->create();
    ASSERT_NO_FATAL_FAILURE(chooseOption("playlist"));
    ASSERT_NO_FATAL_FAILURE(answerName("Chill"));
    ASSERT_TRUE(finish(std::move(creatingPlaylist), "creating the playlist"));
    ASSERT_TRUE(waitUntil([&] { return evenings->model()->rowCount() == 1; }));
    grab(app.window, "playlists_folder");

    // Every imported track into it, through the add-to-playlist sheet.
    auto reading = LocalDb::instance()->run([](sqlite3* c) {
      QStringList out;
      for (const localdb::Row& r :
           localdb::query(c,
                          "SELECT id FROM tracks WHERE file_path LIKE '%Chip Days%' "
                          "ORDER BY file_path"))
        out << localdb::text(r.value("id"));
      return out;
    });
    reading.waitForFinished();
    const QStringList ids = reading.result();
    ASSERT_EQ(ids.size(), 3);
    wholeapp::appRouter()->addToPlaylist(evenings,
                                         [ids]() -> QCoro::Task<QStringList> { co_return ids; });
    AddToPlaylistSheet* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (sheet = visible<AddToPlaylistSheet>()) != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return !sheet->folders().isEmpty(); }));
    sheet->enterFolder(sheet->folders().first());
    ASSERT_TRUE(waitUntil([&] { return sheet->playlists().size() == 1; }));
    sheet->setTicked(sheet->playlists().first().id, true);
    grab(app.window, "add_to_playlist");
    sheet->confirmButton()->click();

    // Open the playlist: three entries in the order added.
    evenings->openRow(0);
    auto* chill = top<LocalPlaylistScreen>(shell, ShellTab::Library);
    ASSERT_TRUE(chill);
    ASSERT_TRUE(waitUntil([&] { return chill->view().entries().size() == 3; }));
    EXPECT_EQ(entryTitles(chill), (QStringList{"Alpha Wave", "Bravo Beat", "Cosmic Drift"}));

    // Reorder: the first entry dropped below the last (what a drag with the mouse ends in).
    ASSERT_TRUE(finish(chill->moveRow(0, 2), "reordering"));
    ASSERT_TRUE(waitUntil([&] { return entryTitles(chill).first() == "Bravo Beat"; }));
    EXPECT_EQ(entryTitles(chill), (QStringList{"Bravo Beat", "Cosmic Drift", "Alpha Wave"}));

    // Filter, then play from the playlist screen.
    chill->setQuery("cosmic");
    EXPECT_EQ(chill->model()->rowCount(), 1);
    chill->setQuery({});
    chill->tapRow(1);
    ASSERT_TRUE(waitUntil(
        [&] { return player->filePath().endsWith("Cosmic Drift.mod") && player->isPlaying(); },
        10000));
    grab(app.window, "playlist");

    // Delete key on the last entry, answered in its question.
    chill->list()->setFocus();
    chill->list()->setCurrentIndex(chill->model()->index(2, 0));
    QTest::keyClick(chill->list(), Qt::Key_Delete);
    pressDialogButton(l10n().commonDelete());
    ASSERT_TRUE(waitUntil([&] { return chill->view().entries().size() == 2; }));
    EXPECT_EQ(entryTitles(chill), (QStringList{"Bravo Beat", "Cosmic Drift"}));

    // Favourite what plays with the player's button; Favourites shows it.
    ASSERT_TRUE(finish(togglePlayerFavourite(shell, player, libraryForm), "the favourite button"));
    shell->navigator(ShellTab::Library)->popToRoot();
    library->openEntry(0);
    playlists = top<LibraryPlaylistsScreen>(shell, ShellTab::Library);
    ASSERT_TRUE(waitUntil([&] { return !playlists->loading(); }));
    playlists->openRow(0);  // Favourites is the first row
    auto* favourites = top<FavouritesScreen>(shell, ShellTab::Library);
    ASSERT_TRUE(favourites);
    ASSERT_TRUE(waitUntil([&] { return favourites->model()->rowCount() == 1; }))
        << "a favourite made with the player's button is not in Favourites";
    EXPECT_EQ(titleOf(favourites->model()->rowAt(0).title), QStringLiteral("Cosmic Drift"));
    grab(app.window, "favourites");
    player->stop();
  }

  // A restart: the same folders, a new process.
  const Rerun again = rerun("LibraryUserRestart.*", home.path());
  ASSERT_TRUE(again.ended) << "the restarted program did not end in time:\n" << again.output;
  EXPECT_TRUE(again.normalExit) << "the restart crashed:\n" << again.output;
  EXPECT_EQ(again.exitCode, 0) << "something was gone after the restart:\n" << again.output;
}

// Quitting while the start still waits on its pool threads (the keyring, the database, the
// engine) ends the start: nothing is built on what the stop has torn down.
TEST(LibraryUser, AStopDuringTheStartEndsIt) {
  QTemporaryDir home;
  const Rerun stopped = rerun("LibraryUserStop.*", home.path());
  ASSERT_TRUE(stopped.ended) << "the stopped start did not end:\n" << stopped.output;
  EXPECT_TRUE(stopped.normalExit) << "the stopped start crashed:\n" << stopped.output;
  EXPECT_EQ(stopped.exitCode, 0) << stopped.output;
}

TEST(LibraryUserStop, NothingIsBuiltAfterTheStop) {
  if (dataDir().isEmpty()) GTEST_SKIP() << "run by the test above";
  useFolders(dataDir());
  skipFirstRunPages();
  QWidget window;
  bool shown = false;
  auto startup = startApplication([&](QWidget* root) {
    shown = true;
    root->setParent(&window);
  });
  stopApplication();
  settle(2000);
  EXPECT_FALSE(shown) << "the shell was built after the stop";
  EXPECT_EQ(AppShell::current(), nullptr);
  EXPECT_EQ(PlayerController::current(), nullptr);
}

TEST(LibraryUserRestart, EverythingIsStillThere) {
  if (dataDir().isEmpty()) GTEST_SKIP() << "run by the test above";
  useFolders(dataDir());
  App app;
  AppShell* shell = app.shell();
  ASSERT_TRUE(shell);
  LocalDb* db = LocalDb::instance();
  const auto folders = finish(db->getPlaylistFolders(std::nullopt), "reading folders")
                           .value_or(QList<PlaylistFolder>{});
  ASSERT_EQ(folders.size(), 1);
  EXPECT_EQ(folders.first().name, QStringLiteral("Evenings"));
  const auto playlists =
      finish(db->getPlaylists(), "reading playlists").value_or(QList<UserPlaylist>{});
  ASSERT_EQ(playlists.size(), 1);
  EXPECT_EQ(playlists.first().name, QStringLiteral("Chill"));
  EXPECT_EQ(playlists.first().folderId, std::optional(folders.first().id));
  QStringList titles;
  for (const PlaylistEntry& e :
       finish(db->getPlaylistEntryRefs(playlists.first().id), "reading entries")
           .value_or(QList<PlaylistEntry>{}))
    titles << titleOf(e.displayTitle());
  EXPECT_EQ(titles, (QStringList{"Bravo Beat", "Cosmic Drift"}));
  QStringList favourites;
  for (const TrackRecord& r :
       finish(db->getFavorites(), "reading favourites").value_or(QList<TrackRecord>{}))
    favourites << titleOf(r.displayTitle());
  EXPECT_EQ(favourites, QStringList{"Cosmic Drift"});
  QStringList inLibrary;
  for (const LibraryItem& i : finish(db->getLibraryItems(QString("track")), "reading the library")
                                  .value_or(QList<LibraryItem>{}))
    inLibrary << titleOf(i.name);
  EXPECT_TRUE(inLibrary.contains("Alpha Wave")) << inLibrary.join(", ").toStdString();

  shell->onTabSelected(ShellTab::Local);
  auto* local = top<LocalTabScreen>(shell, ShellTab::Local);
  ASSERT_TRUE(local);
  EXPECT_TRUE(waitUntil([&] { return local->importedCount().value_or(0) == 3; }));
}

QUAVEN_TEST_MAIN(int argc, char** argv) {
  qputenv("SDL_AUDIODRIVER", "dummy");
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("quaven-user-test"));
  ::testing::InitGoogleTest(&argc, argv);
  const int failed = RUN_ALL_TESTS();
  // A future's continuation still queued when the application object goes is destroyed under
  // Qt's posted-event lock, cancels its promise, posts, and waits for that lock forever (it
  // hung the restarted process at its exit): every pool's work ends and the queue runs first.
  settle(500);
  workerpools::drainBeforeExit(10000);
  return failed;
}
