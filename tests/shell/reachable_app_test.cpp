// The whole application as it starts (the real start-up and wiring), against the loopback
// catalogue: the router takes every route; each kind of row of search and of the library opens
// its screen; the download-and-play progress leaves the rest of the window usable; a song of
// the library played now leaves no queue entry marked as the one playing.

#include <gtest/gtest.h>

#include "support/test_entries.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QStandardPaths>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <functional>

#include "audio_fixtures.h"
#include "whole_app.h"
#include "browse/artist_results_screen.h"
#include "browse/browser_widgets.h"
#include "browse/group_screen.h"
#include "browse/playlist_tracks_screen.h"
#include "browse/search_controller.h"
#include "blocks/result_models.h"
#include "browse/search_screen.h"
#include "catalogue/client_info.h"
#include "catalogue/quaven_db.h"
#include "library/download_queue_screen.h"
#include "blocks/library_button.h"
#include "library/library_list_screen.h"
#include "library/library_screen.h"
#include "library/local_library_screen.h"
#include "library/playlists/favourites_screen.h"
#include "library/playlists/library_playlists_screen.h"
#include "library/playlists/local_playlist_screen.h"
#include "library/playlists/playlist_rows.h"
#include "l10n/app_localizations.h"
#include "player/artwork_cache.h"
#include "persistence/data_reset.h"
#include "persistence/library_items.h"
#include "persistence/local_db.h"
#include "persistence/preference_store.h"
#include "persistence/user_settings.h"
#include "platform/worker_pools.h"
#include "playback/player_controller.h"
#include "player/player_screen.h"
#include "player/queue_panel.h"
#include "screens/album_detail_screen.h"
#include "blocks/catalogue_routes.h"
#include "screens/competition_screen.h"
#include "screens/container_subsong_screen.h"
#include "screens/home_actions.h"
#include "screens/production_screen.h"
#include "blocks/song_tile.h"
#include "screens/stats_screen.h"
#include "settings/data_actions.h"
#include "settings/mt32_panel.h"
#include "settings/settings_page.h"
#include "settings/soundfont_picker.h"
#include "shell/app_shell.h"
#include "shell/app_shell_parts.h"
#include "shell/app_startup.h"
#include "shell/download_progress_dialog.h"
#include "support/catalogue_server.h"
#include "sync/local_import.h"
#include "sync/local_manage.h"
#include "sync/local_open.h"
#include "ui/modal_sheet.h"
#include "ui/navigator.h"
#include "ui/paged_list_view.h"
#include "support/catalogue_access.h"

namespace {

// The condition is tested before events run, so one that already holds returns at once. On success
// it runs twice, once to end the loop and once for the return value, and after a timeout it gets a
// last chance. Conditions passed here must therefore bear being called repeatedly; several below
// assign a captured pointer on each call.
bool waitFor(const std::function<bool()>& done, int ms = 8000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

using wholeapp::settle;

// Runs a coroutine to its end from plain test code by turning the event loop until its value
// arrives. An empty optional means the task did not finish in time. T cannot be void, which is why
// the helper coroutines below return a bool. If T is itself optional, the outer level says
// "finished" and the inner one "found".
template <typename T>
std::optional<T> result(QCoro::Task<T> task, int ms = 8000) {
  // The slot is shared between this function and the wrapper coroutine. After a timeout this
  // function returns while the task may still be running, and its late write must land in memory
  // that is still alive.
  auto out = std::make_shared<std::optional<T>>();
  [](QCoro::Task<T> t, auto out) -> QCoro::Task<void> {
    *out = co_await std::move(t);
  }(std::move(task), out);
  waitFor([out] { return out->has_value(); }, ms);
  return *out;
}

// Hidden widgets of the same name are passed over, since a closed sheet or an inactive page may
// still exist. Null means that none is showing at this moment; there is no waiting here, so
// callers wrap it in waitFor when the widget appears later.
QWidget* visibleNamed(const QString& name) {
  for (QWidget* w : QApplication::allWidgets())
    if (w->objectName() == name && w->isVisible()) return w;
  return nullptr;
}

// The widget must not be null, as its rectangle supplies the default point. QPoint(0, 0) counts as
// null too, so asking for the top left corner clicks the centre instead.
void click(QWidget* w, QPoint at = {}) {
  QTest::mouseClick(w, Qt::LeftButton, {}, at.isNull() ? w->rect().center() : at);
}

// A click on row `row` of a list, `fromRight` pixels from its right end (its centre when 0).
void clickRow(QAbstractItemView* view, int row, int fromRight = 0) {
  // visualRect answers in viewport coordinates, so the click goes to the viewport and not to the
  // view. For a row spanning x 0 to 999, fromRight 50 gives x 949. The row has to be scrolled into
  // view first, or the point lies outside the viewport.
  const QRect r = view->visualRect(view->model()->index(row, 0));
  const QPoint at = fromRight > 0 ? QPoint(r.right() - fromRight, r.center().y()) : r.center();
  click(view->viewport(), at);
}

// Members are destroyed in reverse order: the window goes first, then the server, and the
// temporary folder last, so the files outlive what may still use them.
struct ReachFixture {
  QTemporaryDir home;
  CatalogueServer server;
  QWidget window;
  QString module;  // a module file outside the library
};
// Points at the fixture on main's stack, set before the tests run. It owns nothing. All tests
// share this one window, server and profile, so each must put back what it changes.
ReachFixture* reach = nullptr;

using wholeapp::shell;
Navigator* nav(int tab) { return shell()->navigator(tab); }

// Waits until the page on top of the tab's stack is a W. The assignment inside the condition keeps
// the latest cast, so the result is null when another kind of page is still on top at the
// deadline.
template <typename W>
W* topOf(int tab, int ms = 8000) {
  W* page = nullptr;
  waitFor([&] { return (page = qobject_cast<W*>(nav(tab)->topPage())) != nullptr; }, ms);
  return page;
}

// ---------------------------------------------------------------- the player and the sheets

PlayerScreen* openPlayer() {
  shell()->openFullPlayer();
  PlayerScreen* screen = nullptr;
  // Visibility and the shell's own mounted state are both awaited, so that a later closePlayer,
  // which waits for the same state to clear, starts from a settled one.
  waitFor([&] {
    screen = shell()->findChild<PlayerScreen*>();
    return screen && screen->isVisible() && shell()->playerMounted();
  });
  return screen;
}

void closePlayer() {
  shell()->closePlayerOverlay();
  waitFor([] { return !shell()->playerMounted(); });
}

void dismissSheets() {
  // findChildren returns a list of its own, so a sheet that leaves the window's children while
  // finishing does not disturb the loop.
  for (ModalSheet* s : shell()->window()->findChildren<ModalSheet*>()) s->finish();
  settle(400);
}

// ---------------------------------------------------------------- tests

// Every move a screen may ask of the router leads somewhere in the running application, so
// no control is hidden for want of its page.
TEST(Reachable, TheRouterTakesEveryRoute) {
  Router* router = wholeapp::appRouter();
  ASSERT_TRUE(router);
  // Casts each number from 0 up to kRouteCount to a Route, so a route added within that count is
  // checked without touching this test.
  for (int r = 0; r < kRouteCount; ++r)
    EXPECT_TRUE(router->can(Route(r))) << "route " << r << " is refused";
}

// Each destination of the rail opens its own screen in the running application: no tab is
// left to the shell's empty page, and the last entry opens the download queue.
TEST(Reachable, EachDestinationOfTheRailOpensItsScreen) {
  // The names are compared as text with the class name in the page's meta object. Renaming a
  // screen class, or moving it into a namespace, means changing its string here; a subclass would
  // not pass either.
  const struct {
    int tab;
    const char* screen;
  } tabs[] = {{ShellTab::Home, "HomeScreen"},         {ShellTab::Search, "SearchScreen"},
              {ShellTab::Local, "LocalTabScreen"},    {ShellTab::Library, "LibraryScreen"},
              {ShellTab::Stats, "StatsScreen"},       {ShellTab::Settings, "SettingsScreen"},
              {ShellTab::About, "AboutScreen"}};
  for (const auto& t : tabs) {
    SCOPED_TRACE(t.screen);
    QWidget* entry = visibleNamed(QStringLiteral("rail-entry-%1").arg(t.tab));
    ASSERT_TRUE(entry);
    click(entry);
    // The navigator of the tab must be showing before its root page is judged, as root pages can
    // be reached through the shell even when their tab is not selected.
    ASSERT_TRUE(waitFor([&] { return nav(t.tab)->isVisible(); }));
    QWidget* root = nav(t.tab)->rootPage();
    ASSERT_TRUE(root);
    EXPECT_STREQ(root->metaObject()->className(), t.screen);
  }
  // Downloads has a rail index but no navigator of its own in this check: its screen is looked for
  // among the visible widgets and then closed as a sheet.
  click(visibleNamed(QStringLiteral("rail-entry-%1").arg(kDownloadsRailIndex)));
  EXPECT_TRUE(waitFor([] { return wholeapp::visible<DownloadQueueScreen>() != nullptr; }));
  dismissSheets();
  click(visibleNamed(QStringLiteral("rail-entry-%1").arg(int(ShellTab::Home))));
}

// ---------------------------------------------------------------- search

SearchScreen* searchTab() {
  // Popping to the root removes pages left by an earlier step, so every search starts from the
  // search screen itself. Null if the root is of another class.
  shell()->onTabSelected(ShellTab::Search);
  nav(ShellTab::Search)->popToRoot();
  settle(50);
  return qobject_cast<SearchScreen*>(nav(ShellTab::Search)->rootPage());
}

// Types as a user would, then flushes the debounce so the query goes out without waiting for the
// timer. The answers still arrive later, which is why callers go on to showTab, which waits.
void type(SearchScreen* screen, const QString& query) {
  screen->searchField()->setFocus();
  screen->searchField()->clear();
  QTest::keyClicks(screen->searchField(), query);
  screen->controller()->flushDebounce();
}

// Shows a result tab as a click on its label does; its list once it holds rows.
QListView* showTab(SearchScreen* screen, SearchTab tab) {
  QTabBar* bar = screen->tabBar();
  // The tab's number must be a valid index: tab 3 needs a count of at least 4. Until then tabRect
  // would give an empty rectangle and the click would miss.
  if (!waitFor([&] { return bar->isVisible() && bar->count() > int(tab); })) return nullptr;
  click(bar, bar->tabRect(int(tab)).center());
  QListView* view = screen->tabList(tab)->view();
  // The outcome of this wait is not returned. A list that is visible but still empty after the
  // timeout comes back as a normal pointer, and the caller notices when it looks for its row.
  waitFor([&] { return view->isVisible() && view->model()->rowCount() > 0; });
  settle(100);  // the rows are painted (the podium badges find their place)
  return view->isVisible() ? view : nullptr;
}

// The row of the song list showing the song titled `title`.
int songRow(SongResultsModel* songs, const QString& title) {
  // Goes through visibleAt, the same numbering the view's rows use here, so the index can be
  // handed to clickRow. The first match wins; -1 means no such song, which callers must rule out
  // before clicking.
  for (int i = 0; i < songs->itemCount(); ++i)
    if (songs->visibleAt(i).displayTitle() == title) return i;
  return -1;
}

// The page pushed on the Search tab, then back to the results.
template <typename Page>
bool opensOnSearch(const char* what) {
  // The failure is recorded here with the caller's label, so callers may ignore the return value.
  // On success the page is popped, leaving the results showing for the next click; on failure
  // nothing is popped.
  Page* page = topOf<Page>(ShellTab::Search);
  EXPECT_TRUE(page) << what << " opened no page of its kind";
  if (!page) return false;
  nav(ShellTab::Search)->pop();
  settle(50);
  return true;
}

bool libraryHolds(const QString& type, const QString& refId, std::optional<QString> albumId = {}) {
  // The click only starts the write, so the database is asked again until it says yes. Each query
  // has up to 2 seconds within the overall 8, and one that does not answer in time counts as "not
  // yet". Albums are asked for with their album id as well, other kinds by type and reference
  // alone.
  return waitFor([&] {
    const auto in = result(type == QLatin1String("album")
                               ? LocalDb::instance()->isAlbumInLibrary(refId, albumId)
                               : LocalDb::instance()->isInLibrary(type, refId),
                           2000);
    return in.value_or(false);
  });
}

// The library button of a result row: the last button before the chevron's room.
constexpr int kRowLibraryButton = 8 + 24 + 18;

// One long walk through the result tabs, sharing a single search screen and controller. Each step
// leaves the results showing again, because the next one types into the same field or clicks
// another tab of the same results.
TEST(Reachable, EachRowKindOfSearchOpensItsScreen) {
  SearchScreen* screen = searchTab();
  ASSERT_TRUE(screen);
  SearchController* c = screen->controller();

  // A song that placed in a competition: its badge opens the competition, not the song.
  type(screen, QStringLiteral("signal"));
  QListView* songs = showTab(screen, SearchTab::All);
  ASSERT_TRUE(songs);
  const int signal = songRow(c->tracks(), QStringLiteral("Signal Bloom"));
  ASSERT_GE(signal, 0);
  auto* tiles = qobject_cast<SongTileDelegate*>(songs->itemDelegate());
  ASSERT_TRUE(tiles);
  std::optional<QRectF> badge;
  // The delegate knows the badge's rectangle only once it has painted the row, so each round
  // forces a repaint and asks again. The rectangle is in viewport coordinates and is clicked as it
  // stands.
  waitFor([&] {
    songs->viewport()->repaint();
    return (badge = tiles->podiumRect(songs->model()->index(signal, 0))).has_value();
  });
  ASSERT_TRUE(badge) << "no podium badge painted";
  click(songs->viewport(), badge->center().toPoint());
  opensOnSearch<CompetitionScreen>("the podium badge");
  // Opening the competition is not enough: a click that also fell through to the row would start
  // the song, so the player must not hold this song's id.
  EXPECT_FALSE(PlayerController::current()->onlineId() == c->tracks()->visibleAt(signal).songId)
      << "the badge played the song";

  // Its options button opens the track options.
  clickRow(songs, signal, 8 + 18);
  EXPECT_TRUE(waitFor([] { return !shell()->window()->findChildren<ModalSheet*>().isEmpty(); }))
      << "the options button opened nothing";
  dismissSheets();

  // A file of several subsongs opens its subsong list.
  type(screen, QStringLiteral("tape"));
  songs = showTab(screen, SearchTab::All);
  ASSERT_TRUE(songs);
  const int tape = songRow(c->tracks(), QStringLiteral("Twin Engines (tape)"));
  ASSERT_GE(tape, 0);
  clickRow(songs, tape);
  opensOnSearch<ContainerSubsongScreen>("a container row");

  // Albums: the row opens the album, its library button keeps it.
  type(screen, QStringLiteral("chip voyage"));
  QListView* albums = showTab(screen, SearchTab::Albums);
  ASSERT_TRUE(albums);
  auto* marks = screen->findChild<LibraryToggles*>();
  ASSERT_TRUE(marks);
  // A copy, so the conditions below keep working on the same album even if the model is refilled
  // while events run.
  const ArtistAlbum album = c->albums()->at(0);
  // The button's state is unknown until the database has answered. Clicking before that would test
  // a row that does not yet know whether it is in the library.
  ASSERT_TRUE(waitFor([&] { return marks->state(albumLibraryFields(album, 20, 4)).has_value(); }));
  // The offset is 8 + 24 + 18 = 50 pixels from the row's right end, on the library button. The
  // later click without an offset hits the row's centre and opens the album.
  clickRow(albums, 0, kRowLibraryButton);
  EXPECT_TRUE(libraryHolds("album", "chip-voyage", QStringLiteral("chip-voyage")))
      << "the album row's library button";
  clickRow(albums, 0);
  opensOnSearch<AlbumDetailScreen>("an album row");

  // Artists, with the artist page's own library button.
  type(screen, QStringLiteral("nova"));
  QListView* artists = showTab(screen, SearchTab::Artists);
  ASSERT_TRUE(artists);
  clickRow(artists, 0);
  auto* artist = topOf<ArtistResultsScreen>(ShellTab::Search);
  ASSERT_TRUE(artist) << "an artist row opened nothing";
  auto* keep = artist->findChild<LibraryButton*>();
  ASSERT_TRUE(keep);
  // As with the album row, the click waits until the button has finished checking the library and
  // is showing.
  ASSERT_TRUE(waitFor([&] { return !keep->checking() && keep->isVisible(); }));
  click(keep);
  EXPECT_TRUE(waitFor([&] {
    return result(LocalDb::instance()->isArtistInLibrary(c->artists()->at(0).name,
                                                         c->artists()->at(0).artistId),
                  2000)
        .value_or(false);
  })) << "the artist page's library button";
  // Popped by hand, since the page was needed for its button and opensOnSearch would have closed
  // it.
  nav(ShellTab::Search)->pop();

  type(screen, QStringLiteral("loopback"));
  QListView* groups = showTab(screen, SearchTab::Groups);
  ASSERT_TRUE(groups);
  clickRow(groups, 0);
  opensOnSearch<GroupScreen>("a group row");

  type(screen, QStringLiteral("harbour"));
  QListView* playlists = showTab(screen, SearchTab::Playlists);
  ASSERT_TRUE(playlists);
  const QString playlistId = c->playlists()->at(0).id;
  const Playlist playlist = c->playlists()->at(0);
  // Again the state must be known before the click. After it, the test also waits for the mark to
  // read true, because the menu's second entry is expected to offer removal, not adding.
  ASSERT_TRUE(
      waitFor([&] { return marks->state(playlistLibraryFields(playlist, 20, 4)).has_value(); }));
  clickRow(playlists, 0, kRowLibraryButton);
  EXPECT_TRUE(libraryHolds("playlist", playlistId)) << "the playlist row's library button";
  // The keys reach the row's buttons through the menu key.
  ASSERT_TRUE(waitFor(
      [&] { return marks->state(playlistLibraryFields(playlist, 20, 4)) == std::optional(true); }));
  playlists->setFocus(Qt::TabFocusReason);
  playlists->setCurrentIndex(playlists->model()->index(0, 0));
  QTest::keyClick(playlists, Qt::Key_Menu);
  // The popup is read straight after the key press returns, so the row has to open its menu
  // without blocking; a menu run with exec would keep keyClick from returning.
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_TRUE(menu) << "the menu key on a playlist row opened nothing";
  QStringList entries;
  for (QAction* a : menu->actions()) entries << a->text();
  EXPECT_EQ(entries.join(QLatin1Char('|')).toStdString(),
            (l10n().browsePlayPlaylist() + QLatin1Char('|') + l10n().playerRemoveFromLibrary())
                .toStdString());
  // The menu opens with no entry selected: the first Down selects Play, the second Remove from
  // library, and Return triggers it.
  QTest::keyClick(menu, Qt::Key_Down);
  QTest::keyClick(menu, Qt::Key_Down);
  QTest::keyClick(menu, Qt::Key_Return);
  EXPECT_TRUE(waitFor([&] {
    // An unanswered query counts as "still in the library" through value_or(true), so only a
    // definite no from the database passes.
    return !result(LocalDb::instance()->isInLibrary(QStringLiteral("playlist"), playlistId), 2000)
                .value_or(true);
  })) << "the menu's library entry";
  clickRow(playlists, 0);
  opensOnSearch<PlaylistTracksScreen>("a playlist row");

  // No new query: the productions come from the same "harbour" search as the playlists.
  QListView* productions = showTab(screen, SearchTab::Productions);
  ASSERT_TRUE(productions);
  clickRow(productions, 0);
  opensOnSearch<ProductionScreen>("a production row");

  // An imported file of this device plays (the player is busy: asked how first).
  const auto imported = result(importLocalFiles(&ArtworkCache::localArtworkFromListing, {reach->module}), 15000);
  ASSERT_TRUE(imported && imported->imported > 0);
  type(screen, QStringLiteral("reachable"));
  QListView* local = showTab(screen, SearchTab::Local);
  ASSERT_TRUE(local);
  PlayerController::current()->stop();
  clickRow(local, 0);
  // The question how to play is optional here: it gets 2 seconds to appear and is answered if it
  // does. Either way the check that follows decides.
  if (waitFor([] { return visibleNamed("play-choice-0") != nullptr; }, 2000))
    click(visibleNamed("play-choice-0"));
  EXPECT_TRUE(waitFor([] {
    const QString path = PlayerController::current()->filePath();
    // The path must differ from the original module yet end in the same file name, which shows
    // that the imported copy is playing and not the file it was made from.
    return path != reach->module && path.endsWith(QLatin1String("reachable.mod")) &&
           PlayerController::current()->isPlaying();
  })) << "a local row played nothing";
}

// A playlist page opened wide, then the window narrowed until the shell changes its layout:
// the rows follow the new width, and the options button where the user now sees it opens
// the track's options instead of playing the row.
TEST(Reachable, APlaylistRowsOptionsButtonAnswersAfterTheWindowNarrows) {
  SearchScreen* screen = searchTab();
  ASSERT_TRUE(screen);
  type(screen, QStringLiteral("harbour"));
  QListView* playlists = showTab(screen, SearchTab::Playlists);
  ASSERT_TRUE(playlists);
  clickRow(playlists, 0);
  auto* page = topOf<PlaylistTracksScreen>(ShellTab::Search);
  ASSERT_TRUE(page) << "a playlist row opened nothing";
  QListView* rows = nullptr;
  ASSERT_TRUE(waitFor([&] {
    // The list is fetched anew in each round, so the pointer used afterwards is the one that held
    // rows when the wait ended.
    rows = page->list();
    return rows && rows->isVisible() && rows->model()->rowCount() > 0;
  }));
  settle(100);
  // Playback is stopped and the song id noted first, so a row played by mistake shows up as a
  // changed id below.
  PlayerController::current()->stop();
  const QString playingBefore = PlayerController::current()->onlineId();

  const QSize wide = reach->window.size();
  reach->window.resize(480, wide.height());
  // Resizing the window is not immediate for the list inside it; measuring before the viewport has
  // shrunk would compare the old layout with itself.
  ASSERT_TRUE(waitFor([&] { return rows->viewport()->width() <= 480; }));
  settle(300);
  // Only the row's height position is used for the click. Its x comes from the viewport, where the
  // user sees the button: in a list 400 pixels wide, 399 - 8 - 18 = 373. A row still laid out for
  // the wide window would have its button beyond the edge.
  const QRect row = rows->visualRect(rows->model()->index(0, 0));
  EXPECT_LE(row.right(), rows->viewport()->rect().right())
      << "the row stays " << row.width() << " px wide in a " << rows->viewport()->width()
      << " px list";

  // The options button sits at the visible right end of the row.
  click(rows->viewport(), QPoint(rows->viewport()->rect().right() - 8 - 18, row.center().y()));
  EXPECT_TRUE(waitFor([] { return !shell()->window()->findChildren<ModalSheet*>().isEmpty(); }))
      << "the options button opened nothing";
  EXPECT_FALSE(visibleNamed(QStringLiteral("play-choice-title")))
      << "the options button asked how to play the row";
  EXPECT_EQ(PlayerController::current()->onlineId().toStdString(), playingBefore.toStdString())
      << "the options button played the row";
  dismissSheets();
  // The window is shared, so the old size is restored for the tests that follow.
  reach->window.resize(wide);
  settle(300);
  nav(ShellTab::Search)->popToRoot();
}

// ---------------------------------------------------------------- library

LibraryScreen* libraryTab() {
  shell()->onTabSelected(ShellTab::Library);
  nav(ShellTab::Library)->popToRoot();
  auto* screen = qobject_cast<LibraryScreen*>(nav(ShellTab::Library)->rootPage());
  // Clicks on cards and entries make sense only once the screen has loaded. The pointer is
  // returned even if loading outlasts the wait; null means the tab's root is another class.
  if (screen) waitFor([screen] { return !screen->loading(); });
  return screen;
}

// The Library tab's counterpart of opensOnSearch: it records the failure itself and pops only a
// page of the expected kind.
template <typename Page>
bool opensOnLibrary(const char* what) {
  Page* page = topOf<Page>(ShellTab::Library);
  EXPECT_TRUE(page) << what << " opened no page of its kind";
  if (!page) return false;
  nav(ShellTab::Library)->pop();
  settle(50);
  return true;
}

TEST(Reachable, EachRowKindOfTheLibraryOpensItsScreen) {
  // What the search test kept, and a user playlist in a folder of its own.
  LocalDb* db = LocalDb::instance();
  // Captures nothing and takes the database as a parameter, since a coroutine's parameters live in
  // its frame while captures would live in the lambda object.
  auto adding = [](LocalDb* db) -> QCoro::Task<bool> {
    localdb::AddToLibrary a;
    a.type = QStringLiteral("album");
    a.refId = QStringLiteral("chip-voyage");
    a.name = QStringLiteral("Chip Voyage");
    a.albumId = QStringLiteral("chip-voyage");
    a.collectionSlug = QStringLiteral("modland");
    co_await db->addToLibrary(a);
    // The search test ends by taking this playlist out of the library through the menu, so it has
    // to be added here for its card and row to exist.
    localdb::AddToLibrary p;
    p.type = QStringLiteral("playlist");
    p.refId = QStringLiteral("9e4b7a10-2c3d-4e5f-8a9b-000000000001");
    p.name = QStringLiteral("Harbour Party 1994");
    co_await db->addToLibrary(p);
    localdb::AddToLibrary r;
    r.type = QStringLiteral("artist");
    r.refId = QStringLiteral("Nova Drift");
    r.name = QStringLiteral("Nova Drift");
    co_await db->addToLibrary(r);
    // Crate and Mine supply the "folder:" and "pl:" rows that the last loop of this test looks
    // for.
    const QString folder = co_await db->createPlaylistFolder(QStringLiteral("Crate"), std::nullopt);
    co_await db->createPlaylist(QStringLiteral("Mine"), std::nullopt);
    Q_UNUSED(folder);
    co_return true;
  };
  ASSERT_TRUE(result(adding(db)));

  LibraryScreen* library = libraryTab();
  ASSERT_TRUE(library);
  QListView* cards = library->recentView();
  // Finds a card by the start of its name, waiting for the model to fill, and gives -1 if it never
  // shows. It captures the library pointer by reference, so it follows the reassignment at the end
  // of each round below.
  const auto cardOf = [&](const QString& name) {
    waitFor([&] {
      for (int i = 0; i < library->recentModel()->rowCount(); ++i)
        if (library->recentModel()->at(i).name.startsWith(name)) return true;
      return false;
    });
    for (int i = 0; i < library->recentModel()->rowCount(); ++i)
      if (library->recentModel()->at(i).name.startsWith(name)) return i;
    return -1;
  };
  // The action returns void because ASSERT_TRUE inside it needs that. A failed assertion there
  // leaves only the action, and the loop goes on with the next card.
  struct Card {
    const char* name;
    std::function<void()> opens;
  };
  for (const Card& card :
       {Card{"Chip Voyage",
             [] {
               // An album asks how to play it, "View album" among the answers.
               ASSERT_TRUE(waitFor([] { return visibleNamed("play-choice-3") != nullptr; }));
               click(visibleNamed("play-choice-3"));
               opensOnLibrary<AlbumDetailScreen>("an album card");
             }},
        Card{"Nova Drift", [] { opensOnLibrary<ArtistResultsScreen>("an artist card"); }},
        Card{"Harbour Party 1994",
             [] { opensOnLibrary<PlaylistTracksScreen>("a saved playlist's card"); }}}) {
    SCOPED_TRACE(card.name);
    const int row = cardOf(QString::fromUtf8(card.name));
    ASSERT_GE(row, 0);
    // Brings the card into the viewport first, as clickRow computes its point from where the row
    // is now.
    library->recentView()->scrollTo(library->recentModel()->index(row, 0));
    clickRow(cards, row);
    card.opens();
    library = libraryTab();
    cards = library->recentView();
  }

  // The four entry rows.
  const auto entry = [&](int i) {
    click(library->findChild<QWidget*>(QStringLiteral("library-entry-%1").arg(i)));
  };
  entry(1);
  opensOnLibrary<LibraryArtistsScreen>("the Artists row");
  entry(2);
  opensOnLibrary<LibraryAlbumsScreen>("the Albums row");
  entry(3);
  opensOnLibrary<LibraryTracksScreen>("the Tracks row");
  // The Playlists row comes last because its page stays open: the loop below clicks its rows and
  // returns to it after each one.
  entry(0);
  auto* lists = topOf<LibraryPlaylistsScreen>(ShellTab::Library);
  ASSERT_TRUE(lists) << "the Playlists row opened nothing";
  // Four rows are the least that can hold Favourites, the folder, the user's playlist and the
  // saved one.
  ASSERT_TRUE(waitFor([&] { return !lists->loading() && lists->model()->rowCount() >= 4; }));

  // Each row of the playlists page: Favourites, a folder, a playlist, a saved one.
  struct Row {
    const char* keyPrefix;
    std::function<bool(QWidget*)> isPage;
  };
  for (const Row& r :
       {Row{"fav", [](QWidget* w) { return qobject_cast<FavouritesScreen*>(w) != nullptr; }},
        Row{"folder:",
            [lists](QWidget* w) {
              // A folder opens in the same class as the list it sits in, so the class alone would
              // pass even if nothing had opened; it must be another object.
              return w != lists && qobject_cast<LibraryPlaylistsScreen*>(w) != nullptr;
            }},
        Row{"pl:", [](QWidget* w) { return qobject_cast<LocalPlaylistScreen*>(w) != nullptr; }},
        Row{"saved:",
            [](QWidget* w) { return qobject_cast<PlaylistTracksScreen*>(w) != nullptr; }}}) {
    SCOPED_TRACE(r.keyPrefix);
    int row = -1;
    // Without a break the last row whose key has the prefix is taken. Keys are used rather than
    // titles, so translated text does not matter.
    for (int i = 0; i < lists->model()->rowCount(); ++i)
      if (lists->model()->rowAt(i).key.startsWith(QLatin1String(r.keyPrefix))) row = i;
    ASSERT_GE(row, 0);
    clickRow(lists->list(), row, 200);  // on the title, clear of the row's buttons
    EXPECT_TRUE(waitFor([&] { return r.isPage(nav(ShellTab::Library)->topPage()); }))
        << "the row opened no page of its kind";
    // Pops until the playlists page is on top again, or until nothing more can be popped. If the
    // click opened nothing, the page is already on top and stays, so the next kind of row can
    // still be tried.
    while (nav(ShellTab::Library)->topPage() != lists && nav(ShellTab::Library)->pop()) {
    }
    settle(50);
  }
}

// ---------------------------------------------------------------- downloads

// A song downloaded to play covers its tab, not the window: the rail opens the download queue
// meanwhile.
TEST(Reachable, DownloadsOpenWhileASongDownloadsToPlay) {
  SearchScreen* screen = searchTab();
  ASSERT_TRUE(screen);
  type(screen, QStringLiteral("coastline"));
  QListView* songs = showTab(screen, SearchTab::All);
  ASSERT_TRUE(songs);
  const int row = songRow(screen->controller()->tracks(), QStringLiteral("Coastline"));
  ASSERT_GE(row, 0);
  // The delay is set only after the search results are in, so it slows the download and not the
  // search. It keeps the progress on screen long enough for the checks and the click on the rail.
  reach->server.setLatencyMs(2500);
  clickRow(songs, row);
  if (waitFor([] { return visibleNamed("play-choice-0") != nullptr; }, 2000))
    click(visibleNamed("play-choice-0"));
  DownloadProgressDialog* progress = nullptr;
  ASSERT_TRUE(waitFor([&] {
    progress = shell()->window()->findChild<DownloadProgressDialog*>();
    return progress && progress->isVisible();
  })) << "no download progress";
  // The host is the Search tab's navigator, and no modal widget may be active; together these show
  // that the rest of the window still takes input.
  EXPECT_EQ(progress->host(), nav(ShellTab::Search)) << "the progress covers more than its tab";
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the window is blocked";

  auto* rail = static_cast<ShellRail*>(shell()->rail());
  ASSERT_TRUE(rail->isVisible());
  click(rail, rail->destinationRect(kDownloadsRailIndex).center());
  DownloadQueueScreen* queue = nullptr;
  EXPECT_TRUE(waitFor([&] {
    queue = shell()->window()->findChild<DownloadQueueScreen*>();
    return queue && queue->isVisible();
  })) << "Downloads opened nothing";
  dismissSheets();
  // The delay is removed before waiting for the download to end, and so that later tests get quick
  // answers from the shared server.
  reach->server.setLatencyMs(0);
  EXPECT_TRUE(waitFor([&] { return !progress->isVisible(); }, 15000));
}

// ---------------------------------------------------------------- the queue

// A song of the library played now from its card, while a queue of local files plays, is
// played as the only thing: the queue no longer marks another entry as the one playing.
TEST(Reachable, ALibrarySongPlayedNowLeavesNoOtherEntryMarkedAsPlaying) {
  PlayerController* c = PlayerController::current();
  const auto songs = result(QuavenDb::search(QStringLiteral("Signal Bloom"), 5));
  ASSERT_TRUE(songs && !songs->isEmpty());
  const SearchResult song = songs->first();
  wholeapp::appPlay()->downloadAndPlay(song);
  // The id may be set before the file is there, so both are required before the database is asked
  // for the track.
  ASSERT_TRUE(waitFor([&] { return c->onlineId() == song.songId && c->hasFile(); }, 15000));
  // Played, it is a track of the library's database, which the card plays from its file.
  ASSERT_TRUE(waitFor(
      [&] {
        // Two levels are checked: t says that the query finished within its second, t->has_value()
        // that the track was found.
        const auto t = result(LocalDb::instance()->getTrackByOnlineId(song.songId), 1000);
        return t && t->has_value();
      },
      15000));
  localdb::AddToLibrary add;
  add.type = QStringLiteral("track");
  add.refId = song.songId;
  add.name = song.displayTitle();
  ASSERT_TRUE(result([](LocalDb* db, localdb::AddToLibrary a) -> QCoro::Task<bool> {
    co_await db->addToLibrary(a);
    co_return true;
  }(LocalDb::instance(), add)));

  qa::fixtures::ModSpec spec;
  spec.title = "Overture";
  spec.rows = 64;
  const QString overture = reach->home.path() + "/music/overture.mod";
  qa::fixtures::writeFile(overture.toStdString(), qa::fixtures::mod(spec));
  QList<TrackRecord> local;
  // The order matters: overture is entry 0 and is started by index 0, with the module waiting
  // behind it. That gives a queue with an entry marked as playing before the library song replaces
  // it.
  for (const QString& path : {overture, reach->module}) {
    Track t;
    t.filePath = path;
    t.title = QFileInfo(path).baseName();
    t.source = QStringLiteral("local");
    local << TrackRecord::fromTrack(t);
  }
  wholeapp::appPlay()->playLocal(local, 0);
  // The local queue must really be playing, otherwise the card could start its song without asking
  // and the case under test would not arise.
  ASSERT_TRUE(waitFor([&] { return c->filePath() == overture && c->isPlaying(); }));

  LibraryScreen* library = libraryTab();
  ASSERT_TRUE(library);
  int row = -1;
  ASSERT_TRUE(waitFor([&] {
    // The card is recognised by the song's id and not by its title, as another card could bear the
    // same name.
    for (int i = 0; i < library->recentModel()->rowCount(); ++i)
      if (library->recentModel()->at(i).refId == song.songId) row = i;
    return row >= 0;
  }));
  library->recentView()->scrollTo(library->recentModel()->index(row, 0));
  clickRow(library->recentView(), row);
  ASSERT_TRUE(waitFor([] { return visibleNamed("play-choice-0") != nullptr; }));
  click(visibleNamed("play-choice-0"));  // Play now
  ASSERT_TRUE(waitFor([&] { return c->onlineId() == song.songId; }));

  PlayerScreen* player = openPlayer();
  ASSERT_TRUE(player);
  // Clicked only when the queue is closed, since the same button would otherwise be pressed on an
  // open panel.
  if (!player->queueOpen()) click(player->findChild<QWidget*>(QStringLiteral("ps-act-queue")));
  ASSERT_TRUE(waitFor([&] { return player->queuePanel()->isVisible(); }));
  const QueueListModel* shown = player->queuePanel()->model();
  const int current = shown->currentIndex();
  // An index outside the entries, such as -1, means that nothing is marked, and that is accepted.
  // If an entry is marked, its file must be the one the player holds. For instance, overture still
  // marked while the library song plays fails here.
  if (current >= 0 && current < shown->entries().size()) {
    EXPECT_EQ(shown->entries()[current].filePath.toStdString(), c->filePath().toStdString())
        << "the queue marks " << shown->entries()[current].title.toStdString()
        << " while " << song.displayTitle().toStdString() << " plays";
  }
  closePlayer();
}

}  // namespace

// The order of this set-up matters: folders, server and first-run state are in place before the
// application starts. The tests then run against one running application, which is stopped while
// the window and the server still exist.
QUAVEN_TEST_MAIN(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("quaven-reachable-test"));
  ::testing::InitGoogleTest(&argc, argv);
  // Declared after the application object because it holds a widget: widgets need a QApplication
  // to be created, and this order also destroys them before it.
  ReachFixture fixture;
  reach = &fixture;
  const QString home = fixture.home.path();
  wholeapp::useFolders(home);
  // Codes 2 and 3 mean that the set-up failed and no test ran; RUN_ALL_TESTS itself gives 0 or 1.
  if (!fixture.server.listen()) return 2;
  // Set after listen, when the server has its address, and before the start, so that the first
  // requests already go to the loopback server.
  TestAccess<QuavenDb>::setBaseUrl(fixture.server.baseUrl());
  // A profile past its first run, so the screens show without the welcome pages.
  wholeapp::skipFirstRunPages();
  qa::fixtures::ModSpec spec;
  spec.title = "Reachable Tune";
  spec.rows = 64;
  fixture.module = home + "/music/reachable.mod";
  // The folder has to exist before the module is written into it; the queue test later puts its
  // second module there too.
  QDir().mkpath(home + "/music");
  qa::fixtures::writeFile(fixture.module.toStdString(), qa::fixtures::mod(spec));

  fixture.window.resize(1280, 800);
  if (!wholeapp::startIn(fixture.window)) return 3;
  const int failed = RUN_ALL_TESTS();
  wholeapp::stopIn(fixture.window);
  return failed;
}
