// The catalogue browsers as a person uses them: the song browser that stops looking for a
// visible row after a bound and says so, the collection hub whose overview fails and is
// retried, and a walk through the browse landing's cards and every browser against the
// loopback catalogue with its larger data set, paging to the end, filtering, opening an
// album, an artist and a party and playing from a playlist. Each step leaves a picture (wide
// and narrow, English and German) in the test-output folder.
// Waits are bounded at 20 s: on a busy machine the loopback catalogue answers late.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QVariantAnimation>
#include <gtest/gtest.h>

#include "browse/browse_landing.h"
#include "browse/browse_results_screen.h"
#include "browse/browser_widgets.h"
#include "blocks/view_mode_picker.h"
#include "browse/collection_albums_screen.h"
#include "browse/collection_entity_screens.h"
#include "browse/collection_folder_screen.h"
#include "browse/collection_hub_screen.h"
#include "browse/facet_values_screen.h"
#include "browse/group_screen.h"
#include "browse/fake_search_client.h"
#include "support/qstring_print.h"
#include "browse/party_detail_screen.h"
#include "browse/playlist_tracks_screen.h"
#include "browse/search_screen.h"
#include "catalogue/quaven_db.h"
#include "blocks/radio_surprise_buttons.h"
#include "l10n/app_localizations.h"
#include "shell/shell_router.h"
#include "support/fake_play_intents.h"
#include "support/fake_router.h"
#include "ui/app_context.h"
#include "ui/chip.h"
#include "ui/focus_order.h"
#include "support/catalogue_server.h"
#include "ui/navigator.h"
#include "ui/paged_list_view.h"
#include "ui/shared_widgets.h"
#include "ui/test_util.h"
#include "support/catalogue_access.h"

struct BrowserWindow {
  BrowserWindow() {
    window.resize(1000, 720);
    nav = new Navigator(&window);
    nav->setGeometry(window.rect());
  }
  void show(QWidget* root) {
    nav->setRoot(root);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  QWidget window;
  Navigator* nav;
};

TEST(BrowseResultsScreenTest, HiddenPagesStopAfterTheBoundAndSaySo) {
  setCurrentAppLocale(AppLocale::fromTag(QStringLiteral("en")));
  FakeSearchClient client;
  const AppContext app = catalogueOnly(client);
  for (int i = 0; i < SongBrowser::kPageSize; ++i) client.searches.defaults << wholeAlbum(i, 100000);
  BrowserWindow w;
  auto* screen = new BrowseResultsScreen(QStringLiteral("Tracker modules"),
                                         SongScope{QStringLiteral("modland"), {}, {}, {}}, app);
  w.show(screen);
  ASSERT_TRUE(waitUntil([&] { return screen->body()->state() == QLatin1String("content"); }, 20000));
  const size_t before = client.searches.size();

  QLineEdit* field = screen->filter()->lineEdit();
  field->setFocus();
  QTest::keyClicks(field, QStringLiteral("voyage"));
  // Every page hides all its rows: the browser looks further by itself, then stops.
  ASSERT_TRUE(waitUntil([&] { return screen->browser()->hiddenPagingStopped(); }, 20000));
  spin(300);
  EXPECT_EQ(client.searches.size() - before, size_t(1 + kMaxHiddenPages));
  EXPECT_EQ(screen->body()->state(), QStringLiteral("empty"));
  EXPECT_EQ(screen->body()->shownText(), l10n().browseHiddenPagesStopped(1 + kMaxHiddenPages));
  for (size_t i = before; i < client.searches.size(); ++i)
    EXPECT_EQ(client.searches.at(i).args.filters.offset,
              qint64(i - before) * SongBrowser::kPageSize);
}

// A browser whose list cannot load says so in the user's language; the service's own text
// stays in the log.
TEST(BrowseResultsScreenTest, AFailedListSaysSoInPlainWords) {
  setCurrentAppLocale(AppLocale::fromTag(QStringLiteral("de")));
  FakeSearchClient client;
  const AppContext app = catalogueOnly(client);
  client.searches.hold = true;
  client.playlistTrackCalls.hold = true;
  BrowserWindow w;
  auto* results = new BrowseResultsScreen(QStringLiteral("Tracker modules"),
                                          SongScope{QStringLiteral("modland"), {}, {}, {}}, app);
  w.show(results);
  ASSERT_TRUE(waitUntil([&] { return client.searches.size() == 1; }, 20000));
  client.searches.at(0).fail("QuavenRpcException(XX000, relation missing)");
  ASSERT_TRUE(waitUntil([&] { return results->body()->state() == QLatin1String("error"); }, 20000));
  EXPECT_EQ(results->body()->shownText(), l10n().catalogueUnavailable());

  Playlist p;
  p.id = QStringLiteral("p1");
  p.name = QStringLiteral("Night drive");
  auto* tracks = new PlaylistTracksScreen(p, app);
  w.nav->push(tracks);
  ASSERT_TRUE(waitUntil([&] { return client.playlistTrackCalls.size() == 1; }, 20000));
  client.playlistTrackCalls.at(0).fail("NetworkError(1): Connection refused");
  ASSERT_TRUE(waitUntil([&] { return tracks->body()->state() == QLatin1String("error"); }, 20000));
  EXPECT_EQ(tracks->body()->shownText(), l10n().accountErrorNetwork());
  setCurrentAppLocale(AppLocale::fromTag(QStringLiteral("en")));
}

// The search screen's song list shows its empty state while the controller skips hidden
// pages; the list itself must not ask for more pages meanwhile.
TEST(SearchScreenPagingTest, AListShowingNoRowAsksForNoPage) {
  setCurrentAppLocale(AppLocale::fromTag(QStringLiteral("en")));
  FakeSearchClient client;
  const AppContext app = catalogueOnly(client);
  for (int i = 0; i < SongBrowser::kPageSize; ++i) client.searches.defaults << wholeAlbum(i, 100000);
  BrowserWindow w;
  auto* screen = new SearchScreen(app);
  w.show(screen);
  screen->searchField()->setFocus();
  QTest::keyClicks(screen->searchField(), QStringLiteral("voyage"));
  screen->controller()->flushDebounce();
  spin(1500);
  size_t searches = 0;
  for (size_t i = 0; i < client.searches.size(); ++i) searches += !client.searches.at(i).args.browse;
  EXPECT_EQ(searches, size_t(1 + kMaxHiddenPages));
}

TEST(CollectionHubScreenTest, AFailedOverviewShowsItsErrorAndARetry) {
  setCurrentAppLocale(AppLocale::fromTag(QStringLiteral("en")));
  FakeSearchClient client;
  const AppContext app = catalogueOnly(client);
  client.overviews.hold = true;
  BrowserWindow w;
  auto* hub =
      new CollectionHubScreen(QStringLiteral("vgmrips"), QStringLiteral("Console rips"), app);
  w.show(hub);
  ASSERT_EQ(client.overviews.size(), 1u);
  EXPECT_TRUE(hub->spinner()->isVisible());
  client.overviews.at(0).fail("NetworkError(1): Connection refused");
  ASSERT_TRUE(waitUntil([&] { return hub->retryButton()->isVisible(); }, 20000));
  EXPECT_FALSE(hub->spinner()->isVisible());
  // In the user's words, not the transfer's.
  EXPECT_EQ(hub->errorLabel()->text(), l10n().accountErrorNetwork());
  // Only the cards that need no overview.
  EXPECT_EQ(hub->cardTitles(), QStringList({l10n().browseAllSongs()}));

  QTest::mouseClick(hub->retryButton(), Qt::LeftButton);
  ASSERT_EQ(client.overviews.size(), 2u);
  EXPECT_TRUE(hub->spinner()->isVisible());
  EXPECT_FALSE(hub->retryButton()->isVisible());
  CollectionOverview o;
  o.songCount = 480;
  o.albumCount = 60;
  o.artistCount = 20;
  o.formats = {{QStringLiteral("vgm"), 400}, {QStringLiteral("vgz"), 80}};
  client.overviews.at(1).answer(o);
  ASSERT_TRUE(waitUntil([&] { return !hub->spinner()->isVisible(); }, 20000));
  EXPECT_FALSE(hub->retryButton()->isVisible());
  // An album-grain collection offers its albums first.
  EXPECT_EQ(hub->cardTitles(),
            QStringList({l10n().statsAlbumsLabel(), l10n().statsArtistsLabel(),
                         l10n().statsByFormat(), l10n().browseAllSongs()}));
}

// The cards that come with the overview, and the top tracks that come after the top artists,
// neither take the keys from where the user is nor join the Tab order behind what follows.
TEST(CollectionHubScreenTest, CardsComingLateKeepTheKeysAndTheirPlace) {
  setCurrentAppLocale(AppLocale::fromTag(QStringLiteral("en")));
  FakeSearchClient client;
  const AppContext app = catalogueOnly(client);
  client.overviews.hold = true;
  PopularArtist artist;
  artist.name = QStringLiteral("Nova Drift");
  client.popularArtists.defaults = {artist};
  client.popularSongs.hold = true;
  BrowserWindow w;
  auto* hub = new CollectionHubScreen(QStringLiteral("modland"), QStringLiteral("Tracker"), app);
  w.show(hub);
  ASSERT_TRUE(waitUntil([&] { return hub->findChild<Chip*>() != nullptr; }, 20000));
  const auto card = [&](const QString& title) -> QAbstractButton* {
    for (auto* b : hub->findChildren<QAbstractButton*>())
      if (b->text() == title && !qobject_cast<Chip*>(b)) return b;
    return nullptr;
  };
  const auto titlesInTabOrder = [&] {
    QStringList out;
    for (QWidget* stop : focusorder::stops(hub))
      if (auto* b = qobject_cast<QAbstractButton*>(stop); b && b->isVisible() && !b->text().isEmpty())
        out << b->text();
    return out.join(QStringLiteral(" | ")).toStdString();
  };
  QAbstractButton* allSongs = card(l10n().browseAllSongs());
  ASSERT_TRUE(allSongs);
  allSongs->setFocus(Qt::TabFocusReason);
  ASSERT_EQ(QApplication::focusWidget(), allSongs);

  CollectionOverview o;
  o.songCount = 40;
  o.artistCount = 12;
  o.groupCount = 3;
  client.overviews.at(0).answer(o);
  ASSERT_TRUE(waitUntil([&] { return !hub->spinner()->isVisible(); }, 20000));
  spin(50);
  QWidget* focused = QApplication::focusWidget();
  ASSERT_TRUE(focused && hub->isAncestorOf(focused)) << "the keys left the page";
  EXPECT_EQ(qobject_cast<QAbstractButton*>(focused), card(l10n().browseAllSongs()));
  EXPECT_EQ(titlesInTabOrder(),
            QStringList({l10n().browseFoldersCard(), l10n().statsArtistsLabel(),
                         l10n().searchCategoryGroup(), l10n().browseAllSongs(),
                         QStringLiteral("Nova Drift")})
                .join(QStringLiteral(" | "))
                .toStdString());

  Chip* chip = hub->findChild<Chip*>();
  chip->setFocus(Qt::TabFocusReason);
  SearchResult top = song(1, 1);
  top.downloadUrl = QStringLiteral("https://files.example/song1.mod");
  client.popularSongs.at(0).answer({top});
  ASSERT_TRUE(waitUntil([&] { return hub->findChild<QListView*>() != nullptr; }, 20000));
  spin(50);
  EXPECT_EQ(QApplication::focusWidget(), chip);
  EXPECT_EQ(focusorder::stops(hub).last(), hub->findChild<QListView*>());
}

class BrowsersWalkTest : public ::testing::TestWithParam<const char*> {
protected:
  void SetUp() override {
    setCurrentAppLocale(AppLocale::fromTag(QString::fromLatin1(GetParam())));
    server.data().addBulk(1200);
    ASSERT_TRUE(server.listen());
    TestAccess<QuavenDb>::resetState();
    TestAccess<QuavenDb>::setBaseUrl(server.baseUrl());
    ctx.play = &play;
    ctx.router = &router;
    ctx.catalogue = &catalogue;
    search = new SearchScreen(ctx);
    w.show(search);
  }
  void TearDown() override {
    setCurrentAppLocale(AppLocale::fromTag(QStringLiteral("en")));
  }
  template <typename Screen>
  Screen* top() {
    return qobject_cast<Screen*>(w.nav->topPage());
  }
  void grab(const QString& name) {
    spin(250);
    saveGrab(&w.window, QStringLiteral("browsers_%1_wide_%2.png").arg(name, QLatin1String(GetParam())));
    w.window.resize(420, 760);
    w.nav->setGeometry(w.window.rect());
    spin(250);
    saveGrab(&w.window, QStringLiteral("browsers_%1_narrow_%2.png").arg(name, QLatin1String(GetParam())));
    w.window.resize(1000, 720);
    w.nav->setGeometry(w.window.rect());
    spin(50);
  }
  void clickRow(QListView* view, int row) {
    view->scrollTo(view->model()->index(row, 0));
    const QRect r = view->visualRect(view->model()->index(row, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(r.left() + 80, r.center().y()));
  }
  // Scrolls a paged list to its end, page after page.
  void pageToEnd(PagedListView* list, const std::function<bool()>& done) {
    for (int i = 0; i < 200 && !done(); ++i) {
      QScrollBar* sb = list->view()->verticalScrollBar();
      sb->setValue(sb->maximum());
      spin(30);
    }
  }
  bool back() { return w.nav->pop(); }

  CatalogueServer server;
  BrowserWindow w;
  SearchScreen* search = nullptr;
  // The browsers' pages as the shell opens them; album pages only counted; the charts and
  // productions served by nobody here.
  struct WalkRouter : ShellRouter {
    using ShellRouter::ShellRouter;
    using ShellRouter::openAlbum;
    bool can(Route r) const override {
      return r != Route::Charts && r != Route::Productions && ShellRouter::can(r);
    }
    void openAlbum(QWidget*, const AlbumRef&, const AppContext&) override { ++albums; }
    int albums = 0;
  };
  FakePlayIntents play;
  CatalogueSearchClient catalogue;
  AppContext ctx;
  WalkRouter router{ctx};
  // What the last play started: its rows and where.
  QList<SearchResult> queued() const {
    for (qsizetype i = play.calls.size() - 1; i >= 0; --i)
      if (play.calls[i].what == QLatin1String("playRows") ||
          play.calls[i].what == QLatin1String("playRow"))
        return play.calls[i].rows;
    return {};
  }
  std::optional<int> start() const {
    const auto started = play.of(QStringLiteral("playRows"));
    return started.isEmpty() ? std::nullopt : started.last().start;
  }
};

TEST_P(BrowsersWalkTest, LandingCardsAndEveryBrowser) {
  const AppLocalizations& t = l10n();
  BrowseLanding* landing = search->landing();
  ASSERT_TRUE(waitUntil([&] { return landing->grid()->cards().size() > 5; }, 20000));
  grab(QStringLiteral("landing"));
  QStringList labels;
  for (BrowseCard* c : landing->grid()->cards()) labels << c->label();
  // Cards whose page nobody serves here (charts, productions) are left out.
  EXPECT_FALSE(labels.contains(t.browseCharts()));
  ASSERT_TRUE(labels.contains(t.browseCollections()));
  const auto tapCard = [&](const QString& label) {
    for (BrowseCard* c : landing->grid()->cards())
      if (c->label() == label) QTest::mouseClick(c, Qt::LeftButton);
  };

  // Collections: the families stand as one entry.
  tapCard(t.browseCollections());
  auto* collections = top<FacetValuesScreen>();
  ASSERT_TRUE(collections);
  ASSERT_TRUE(waitUntil([&] { return collections->values()->model()->itemCount() > 0; }, 20000));
  QStringList keys;
  for (const FacetEntry& e : collections->values()->model()->rows()) keys << e.key;
  EXPECT_TRUE(keys.contains(QStringLiteral("family:vexor")));
  grab(QStringLiteral("collections"));

  // The tracker collection's hub and its cards.
  collections->openEntry(int(keys.indexOf(QStringLiteral("modland"))));
  auto* hub = top<CollectionHubScreen>();
  ASSERT_TRUE(hub);
  ASSERT_TRUE(waitUntil([&] { return !hub->hub()->loading() && !hub->hub()->topTracks().isEmpty(); }, 20000));
  EXPECT_EQ(hub->cardTitles().first(), t.browseFoldersCard());
  grab(QStringLiteral("hub"));

  // Folders: the large folder pages to its end; a local filter; then a sub-tree play.
  hub->openCard(CollectionHub::Card::Folders);
  auto* root = top<CollectionFolderScreen>();
  ASSERT_TRUE(root);
  ASSERT_TRUE(waitUntil([&] { return !root->browser()->loading(); }, 20000));
  grab(QStringLiteral("folders"));
  const auto openFolder = [&](CollectionFolderScreen* s, const QString& name) {
    const FolderRows* rows = s->browser()->model();
    for (int i = 0; i < rows->itemCount(); ++i)
      if (rows->visibleAt(i).dir && rows->visibleAt(i).dir->name == name) {
        clickRow(s->list()->view(), i);
        return;
      }
    ADD_FAILURE() << "no folder " << name.toStdString();
  };
  openFolder(root, QStringLiteral("Compilations"));
  auto* compilations = top<CollectionFolderScreen>();
  ASSERT_TRUE(compilations && compilations != root);
  ASSERT_TRUE(waitUntil([&] { return !compilations->browser()->loading(); }, 20000));
  openFolder(compilations, QStringLiteral("Mixed bag"));
  auto* mixed = top<CollectionFolderScreen>();
  ASSERT_TRUE(waitUntil([&] { return !mixed->browser()->loading(); }, 20000));
  EXPECT_TRUE(mixed->browser()->hasMore());
  pageToEnd(mixed->list(), [&] { return !mixed->browser()->hasMore(); });
  EXPECT_GT(mixed->browser()->total(), 200);
  EXPECT_EQ(mixed->browser()->loaded(), mixed->browser()->total());
  grab(QStringLiteral("folder_list"));
  QTest::keyClicks(mixed->filter()->lineEdit(), QStringLiteral("neon"));
  spin(200);
  EXPECT_LT(mixed->browser()->model()->itemCount(), mixed->browser()->total());
  EXPECT_GT(mixed->browser()->model()->itemCount(), 0);
  QTest::mouseClick(mixed->playButtons()->playAllButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return !queued().isEmpty(); }, 20000));
  EXPECT_EQ(queued().size(), mixed->browser()->total());
  back();
  back();
  back();

  // Albums as a grid, then open one.
  hub->openCard(CollectionHub::Card::Albums);
  auto* albums = top<CollectionAlbumsScreen>();
  ASSERT_TRUE(albums);
  ASSERT_TRUE(waitUntil([&] { return !albums->browser()->loading(); }, 20000));
  EXPECT_TRUE(albums->browser()->hasMore());
  pageToEnd(albums->list(), [&] { return !albums->browser()->hasMore(); });
  EXPECT_GT(albums->browser()->total(), AlbumBrowser::kPageSize);
  EXPECT_EQ(albums->browser()->model()->itemCount(), albums->browser()->total());
  grab(QStringLiteral("albums_list"));
  albums->viewPicker()->menu()->actions().at(1)->trigger();
  grab(QStringLiteral("albums_grid"));
  albums->viewPicker()->menu()->actions().at(0)->trigger();
  const int pushedAlbums = router.albums;
  clickRow(albums->list()->view(), 0);
  EXPECT_EQ(router.albums, pushedAlbums + 1);
  back();

  // Artists: two pages, a filter, then an artist's page.
  hub->openCard(CollectionHub::Card::Artists);
  auto* artists = top<CollectionArtistsScreen>();
  ASSERT_TRUE(artists);
  ASSERT_TRUE(waitUntil([&] { return !artists->browser()->loading(); }, 20000));
  pageToEnd(artists->list(), [&] { return !artists->browser()->hasMore(); });
  EXPECT_GT(artists->browser()->model()->itemCount(), 100);
  grab(QStringLiteral("artists"));
  QTest::keyClicks(artists->filter()->lineEdit(), QStringLiteral("aki"));
  artists->browser()->flushDebounce();
  ASSERT_TRUE(waitUntil([&] { return !artists->browser()->loading(); }, 20000));
  ASSERT_GT(artists->browser()->model()->itemCount(), 0);
  clickRow(artists->list()->view(), 0);
  EXPECT_TRUE(w.nav->topPage()->inherits("ArtistResultsScreen"));
  back();
  back();

  // Groups, countries and formats.
  hub->openCard(CollectionHub::Card::Groups);
  auto* groups = top<CollectionGroupsScreen>();
  ASSERT_TRUE(waitUntil([&] { return !groups->browser()->loading(); }, 20000));
  pageToEnd(groups->list(), [&] { return !groups->browser()->hasMore(); });
  EXPECT_GT(groups->browser()->model()->itemCount(), 100);
  grab(QStringLiteral("groups"));
  back();
  hub->openCard(CollectionHub::Card::Countries);
  ASSERT_TRUE(top<CollectionCountriesScreen>());
  grab(QStringLiteral("countries"));
  back();
  hub->openCard(CollectionHub::Card::Formats);
  auto* formats = top<CollectionFormatsScreen>();
  ASSERT_TRUE(formats);
  QTest::keyClicks(formats->filter()->lineEdit(), QStringLiteral("zzz"));
  EXPECT_FALSE(formats->actionsBar()->isVisible());
  formats->filter()->lineEdit()->clear();
  grab(QStringLiteral("formats"));
  back();

  // All songs, paged to the end.
  hub->openCard(CollectionHub::Card::AllSongs);
  auto* all = top<BrowseResultsScreen>();
  ASSERT_TRUE(waitUntil([&] { return !all->browser()->loading(); }, 20000));
  pageToEnd(all->list(), [&] { return !all->browser()->hasMore(); });
  EXPECT_EQ(all->browser()->model()->itemCount(), all->browser()->total());
  EXPECT_TRUE(all->countBar()->text().contains(QString::number(all->browser()->total())));
  grab(QStringLiteral("songs"));
  back();
  back();
  back();

  // A party from the party values, then one of its competitions, played.
  tapCard(t.searchCategoryParty());
  auto* parties = top<FacetValuesScreen>();
  ASSERT_TRUE(parties);
  ASSERT_TRUE(waitUntil([&] { return !parties->values()->loading(); }, 20000));
  EXPECT_TRUE(parties->values()->hasMore());
  grab(QStringLiteral("parties"));
  parties->openEntry(0);
  auto* party = top<PartyDetailScreen>();
  ASSERT_TRUE(party);
  ASSERT_TRUE(waitUntil([&] { return party->rowTexts().size() > 3; }, 20000));
  grab(QStringLiteral("party"));
  const QStringList rows = party->rowTexts();
  EXPECT_EQ(rows.value(0), t.browseAllYears());
  const int amiga = int(rows.indexOf(QRegularExpression(QStringLiteral(".*Amiga music$"))));
  ASSERT_GT(amiga, 2);
  party->activate(amiga, 0);
  auto* compo = top<PlaylistTracksScreen>();
  ASSERT_TRUE(compo);
  ASSERT_TRUE(waitUntil([&] { return compo->list() != nullptr; }, 20000));
  ASSERT_TRUE(compo->filter());  // twenty entries
  grab(QStringLiteral("playlist"));
  play.calls.clear();
  QTest::mouseClick(compo->playAllButton(), Qt::LeftButton);
  ASSERT_EQ(queued().size(), 20);
  compo->tapRow(4);
  EXPECT_EQ(start(), 4);
}

INSTANTIATE_TEST_SUITE_P(Locales, BrowsersWalkTest, ::testing::Values("en", "de"));

static Playlist playlistNamed(const QString& id, const QString& name) {
  Playlist p;
  p.id = id;
  p.name = name;
  return p;
}

// The page of a playlist of `count` songs in a window of `size`, once its songs are in.
static PlaylistTracksScreen* showPlaylist(BrowserWindow& w, FakeSearchClient& client,
                                          const AppContext& app, const Playlist& p, int count,
                                          QSize size) {
  for (int i = 0; i < count; ++i) client.playlistTrackCalls.defaults << song(i, count);
  w.window.resize(size);
  w.nav->setGeometry(w.window.rect());
  auto* page = new PlaylistTracksScreen(p, app);
  w.show(page);
  waitUntil([&] { return page->list() != nullptr; }, 20000);
  return page;
}

// A playlist's header sits right above its Play all row, with no blank band between them.
TEST(PlaylistPageTest, PlayAllFollowsTheHeaderDirectly) {
  setCurrentAppLocale(AppLocale::fromTag(QStringLiteral("en")));
  FakeSearchClient client;
  const AppContext app = catalogueOnly(client);
  Playlist p = playlistNamed(QStringLiteral("pl-9"), QStringLiteral("Night crossings"));
  p.description = QStringLiteral("Five calm tunes for the last ferry of the night.");
  p.authorName = QStringLiteral("Mira");
  BrowserWindow w;
  auto* page = showPlaylist(w, client, app, p, 5, QSize(1400, 900));
  ASSERT_TRUE(page->list());
  spin(100);
  QLabel* description = nullptr;
  QLabel* cover = nullptr;
  for (QLabel* l : page->findChildren<QLabel*>()) {
    if (l->text() == *p.description) description = l;
    if (l->size() == QSize(96, 96)) cover = l;
  }
  ASSERT_TRUE(description);
  ASSERT_TRUE(cover);
  const int headerBottom = std::max(description->mapTo(page, QPoint(0, description->height())).y(),
                                    cover->mapTo(page, QPoint(0, cover->height())).y());
  const int playAllTop = page->playAllButton()->mapTo(page, QPoint()).y();
  EXPECT_GE(playAllTop, headerBottom);
  EXPECT_LE(playAllTop - headerBottom, 40);
}

// A competition of the party page, tagged with its year (none: no year tag).
static Playlist competition(const QString& name, const QString& year) {
  Playlist p;
  p.id = name;
  p.name = name;
  p.trackCount = 2;
  p.tags = {QStringLiteral("compo")};
  if (!year.isEmpty()) p.tags << year;
  return p;
}

// A key pressed on a list, and a moment for its answer.
static void pressKey(QAbstractItemView* list, Qt::Key key) {
  QTest::keyClick(list, key);
  spin(20);
}

// The menu the menu key opens on a list's current row, and its entries' texts.
static QMenu* rowMenu(QAbstractItemView* list) {
  QTest::keyClick(list, Qt::Key_Menu);
  waitUntil([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; },
            2000);
  return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}
static QStringList entries(const QMenu* menu) {
  QStringList out;
  for (const QAction* a : menu->actions()) out << a->text();
  return out;
}
// Walks the menu with Down to the entry and takes it with Return.
static bool takeEntry(QMenu* menu, const QString& text) {
  for (int i = 0; i <= menu->actions().size(); ++i) {
    QTest::keyClick(menu, Qt::Key_Down);
    if (menu->activeAction() && menu->activeAction()->text() == text) {
      QTest::keyClick(menu, Qt::Key_Return);
      spin(50);
      return true;
    }
  }
  return false;
}

// The party's list by the keys: Up and Down walk the rows that open something (all years,
// the competitions), never the headings, the divider or the closing space.
TEST(PartyPageTest, ArrowsWalkOnlyTheRowsThatOpen) {
  setCurrentAppLocale(AppLocale::fromTag(QStringLiteral("en")));
  FakeSearchClient client;
  client.playlists.defaults = {competition(QStringLiteral("Amiga"), QStringLiteral("1992")),
                               competition(QStringLiteral("Chip"), QStringLiteral("1992")),
                               competition(QStringLiteral("Wild"), QString())};
  const AppContext app = catalogueOnly(client);
  BrowserWindow w;
  auto* party = new PartyDetailScreen(QStringLiteral("Harbour Party"), app);
  w.show(party);
  ASSERT_TRUE(waitUntil([&] { return party->rowTexts().size() > 3; }, 20000));
  QListView* list = party->list();
  list->setFocus(Qt::TabFocusReason);
  list->setCurrentIndex(list->model()->index(0, 0));
  const auto current = [&] { return party->rowTexts().value(list->currentIndex().row()); };
  QStringList walked{current()};
  for (int i = 0; i < 5; ++i) {
    pressKey(list, Qt::Key_Down);
    walked << current();
  }
  EXPECT_EQ(walked, QStringList({l10n().browseAllYears(), QStringLiteral("Amiga"),
                                 QStringLiteral("Chip"), QStringLiteral("Wild"),
                                 QStringLiteral("Wild"), QStringLiteral("Wild")}));
  pressKey(list, Qt::Key_Up);
  EXPECT_EQ(current(), QStringLiteral("Chip"));
  pressKey(list, Qt::Key_Up);
  pressKey(list, Qt::Key_Up);
  EXPECT_EQ(current(), l10n().browseAllYears());
}

// A row's own buttons (play a competition, open a group's page) are offered by the menu key
// on the row, and taking one does what its click does.
TEST(BrowserRowKeysTest, TheMenuKeyOffersARowsButtons) {
  setCurrentAppLocale(AppLocale::fromTag(QStringLiteral("en")));
  FakeSearchClient client;
  FakePlayIntents play;
  FakeRouter router;
  AppContext app = catalogueOnly(client);
  app.play = &play;
  app.router = &router;
  client.playlists.defaults = {competition(QStringLiteral("Amiga"), QStringLiteral("1992"))};
  client.playlistTrackCalls.defaults = {song(0, 2), song(1, 2)};
  CollectionGroupRow crew;
  crew.name = QStringLiteral("Loopback Crew");
  crew.tagId = QStringLiteral("tag-7");
  crew.artistCount = 2;
  crew.songCount = 4;
  client.collectionGroups.defaults = {crew};
  {
    SCOPED_TRACE("a competition of a party");
    BrowserWindow w;
    auto* party = new PartyDetailScreen(QStringLiteral("Harbour Party"), app);
    w.show(party);
    ASSERT_TRUE(waitUntil([&] { return party->rowTexts().size() > 3; }, 20000));
    QListView* list = party->list();
    list->setFocus(Qt::TabFocusReason);
    list->setCurrentIndex(list->model()->index(int(party->rowTexts().indexOf(QStringLiteral("Amiga"))), 0));
    QMenu* menu = rowMenu(list);
    ASSERT_TRUE(menu);
    EXPECT_TRUE(entries(menu).contains(l10n().browsePlayPlaylist())) << entries(menu).join(u'|').toStdString();
    ASSERT_TRUE(takeEntry(menu, l10n().browsePlayPlaylist()));
    ASSERT_TRUE(waitUntil([&] { return !play.of(QStringLiteral("playRows")).isEmpty(); }, 2000));
    EXPECT_EQ(play.of(QStringLiteral("playRows")).last().rows.size(), 2);
    EXPECT_EQ(w.nav->depth(), 1);
  }
  {
    SCOPED_TRACE("a group of a collection");
    BrowserWindow w;
    auto* groups =
        new CollectionGroupsScreen(QStringLiteral("modland"), QStringLiteral("Tracker modules"), app);
    w.show(groups);
    ASSERT_TRUE(waitUntil([&] { return groups->browser()->model()->itemCount() > 0; }, 20000));
    QListView* list = groups->list()->view();
    list->setFocus(Qt::TabFocusReason);
    list->setCurrentIndex(list->model()->index(0, 0));
    QMenu* menu = rowMenu(list);
    ASSERT_TRUE(menu);
    ASSERT_TRUE(takeEntry(menu, crew.name)) << entries(menu).join(u'|').toStdString();
    EXPECT_EQ(router.of(Route::Group),
              QList<QStringList>({{crew.name, QStringLiteral("tag-7")}}));
    EXPECT_EQ(w.nav->depth(), 1) << "the group page, not the group's songs";
  }
}

// A playlist's page by its size: a filter only past 16 songs, and an empty one that says so
// with Play all off; a note that repeats the description is shown once.
TEST(PlaylistPageTest, ItsFilterPlayAllAndNoteFollowItsSongs) {
  setCurrentAppLocale(AppLocale::fromTag(QStringLiteral("en")));
  struct Case {
    int songs;
    bool filter;
  };
  for (const Case& c : {Case{0, false}, Case{16, false}, Case{17, true}}) {
    SCOPED_TRACE(c.songs);
    FakeSearchClient client;
    const AppContext app = catalogueOnly(client);
    Playlist p;
    p.id = QStringLiteral("pl-%1").arg(c.songs);
    p.name = QStringLiteral("Tunes");
    p.description = QStringLiteral("Picked for the night.");
    BrowserWindow w;
    for (int i = 0; i < c.songs; ++i) client.playlistTrackCalls.defaults << song(i, c.songs);
    auto* page = new PlaylistTracksScreen(p, app, QStringLiteral("Picked for the night."));
    w.show(page);
    ASSERT_TRUE(waitUntil([&] { return page->list() != nullptr; }, 20000));
    EXPECT_EQ(page->filter() != nullptr, c.filter);
    EXPECT_EQ(page->playAllButton()->isEnabled(), c.songs > 0);
    EXPECT_EQ(page->countLabel()->text(), l10n().playlistTrackCount(c.songs));
    int notes = 0;
    for (QLabel* l : page->findChildren<QLabel*>()) notes += l->text() == *p.description;
    EXPECT_EQ(notes, 1);
  }
}

// A party without competitions still offers all its songs, and says it has no competition.
TEST(PartyPageTest, APartyWithoutCompetitionsOffersItsSongsAndSaysSo) {
  setCurrentAppLocale(AppLocale::fromTag(QStringLiteral("en")));
  FakeSearchClient client;
  const AppContext app = catalogueOnly(client);
  BrowserWindow w;
  auto* party = new PartyDetailScreen(QStringLiteral("Quiet Party"), app);
  w.show(party);
  ASSERT_TRUE(waitUntil([&] { return !party->rowTexts().isEmpty(); }, 20000));
  EXPECT_EQ(party->rowTexts().first(), l10n().browseAllYears());
  EXPECT_TRUE(party->rowTexts().contains(l10n().browseNoCompo()));
  ASSERT_EQ(client.playlists.size(), 1u);
  EXPECT_EQ(client.playlists.last().args.tags, QStringList{QStringLiteral("Quiet Party")});
  EXPECT_EQ(client.playlists.last().args.tagCategories, QStringList{QStringLiteral("party")});
  party->activate(0, ResultRowDelegate::kRowClick);
  EXPECT_TRUE(qobject_cast<BrowseResultsScreen*>(w.nav->topPage()));
}

// A long playlist walked by the keys keeps the song they are on in sight: its page scrolls.
TEST(PlaylistPageTest, TheSongTheKeysAreOnStaysInSight) {
  setCurrentAppLocale(AppLocale::fromTag(QStringLiteral("en")));
  FakeSearchClient client;
  const AppContext app = catalogueOnly(client);
  const Playlist p = playlistNamed(QStringLiteral("pl-30"), QStringLiteral("Thirty tunes"));
  BrowserWindow w;
  auto* page = showPlaylist(w, client, app, p, 30, QSize(900, 600));
  QListView* list = page->list();
  ASSERT_TRUE(list);
  auto* area = page->findChild<QScrollArea*>();
  ASSERT_TRUE(area);
  list->setFocus(Qt::TabFocusReason);
  list->setCurrentIndex(list->model()->index(0, 0));
  for (int i = 1; i < 30; i += 7) {
    for (int k = 0; k < 7 && list->currentIndex().row() < 29; ++k) pressKey(list, Qt::Key_Down);
    const QRect row = list->visualRect(list->currentIndex());
    const QRect shown(list->viewport()->mapTo(area->viewport(), row.topLeft()), row.size());
    EXPECT_TRUE(area->viewport()->rect().contains(shown))
        << "row " << list->currentIndex().row() << " out of sight";
  }
  pressKey(list, Qt::Key_Home);
  const QRect first = list->visualRect(list->currentIndex());
  EXPECT_TRUE(area->viewport()->rect().contains(
      QRect(list->viewport()->mapTo(area->viewport(), first.topLeft()), first.size())));
}

// A folder's Play all, Radio or Surprise pressed by the keys gives way to a spinner while the
// songs load; the keys are then back on the button they pressed, not on the filter field.
TEST(FolderPageTest, AButtonPressedByTheKeysHasThemBackOnceItsSongsPlay) {
  setCurrentAppLocale(AppLocale::fromTag(QStringLiteral("en")));
  FakeSearchClient client;
  FakePlayIntents play;
  AppContext app = catalogueOnly(client);
  app.play = &play;
  FolderPage root;
  root.folders << FolderEntry{QStringLiteral("Protracker"), QStringLiteral("Protracker"), 3};
  root.total = 1;
  client.folders.defaults = root;
  client.searches.hold = true;
  BrowserWindow w;
  auto* folder = new CollectionFolderScreen(QStringLiteral("modland"),
                                            QStringLiteral("Tracker modules"), QString(), app);
  w.show(folder);
  w.window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
  ASSERT_TRUE(waitUntil([&] { return !folder->browser()->loading(); }, 20000));
  RadioSurpriseButtons* buttons = folder->playButtons();
  for (QToolButton* b : {buttons->playAllButton(), buttons->radioButton(), buttons->surpriseButton()}) {
    SCOPED_TRACE(b->toolTip().toStdString());
    b->setFocus(Qt::TabFocusReason);
    QTest::keyClick(b, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return buttons->isHidden(); }, 2000));
    client.searches.last().answer({song(0, 1)});
    ASSERT_TRUE(waitUntil([&] { return buttons->isVisible(); }, 2000));
    spin(20);
    EXPECT_EQ(QApplication::focusWidget(), b);
  }
  EXPECT_EQ(play.of(QStringLiteral("playRows")).size(), 3);
}

// "Browse by album" stands only at the root of a "vx_" collection, and opens its albums.
TEST(FolderPageTest, BrowseByAlbumOnlyAtTheRootOfAVxCollection) {
  setCurrentAppLocale(AppLocale::fromTag(QStringLiteral("en")));
  struct Case {
    QString slug, path;
    bool button;
  };
  for (const Case& c : {Case{QStringLiteral("vx_amiga"), QString(), true},
                        Case{QStringLiteral("vx_amiga"), QStringLiteral("Disk 1"), false},
                        Case{QStringLiteral("modland"), QString(), false}}) {
    SCOPED_TRACE((c.slug + u'/' + c.path).toStdString());
    FakeSearchClient client;
    const AppContext app = catalogueOnly(client);
    BrowserWindow w;
    auto* folder = new CollectionFolderScreen(c.slug, QStringLiteral("Vexor"), c.path, app);
    w.show(folder);
    ASSERT_EQ(folder->albumsButton() != nullptr, c.button);
    if (!c.button) continue;
    EXPECT_EQ(folder->albumsButton()->toolTip(), l10n().browseByAlbums());
    QTest::keyClick(folder->albumsButton(), Qt::Key_Space);
    auto* albums = qobject_cast<CollectionAlbumsScreen*>(w.nav->topPage());
    ASSERT_TRUE(albums);
    ASSERT_TRUE(waitUntil([&] { return client.albums.size() > 0; }, 2000));
    EXPECT_EQ(client.albums.last().args.filters.collection, std::optional<QString>(c.slug));
  }
}

// A local filter that matches nothing in a folder larger than it looks through says so once
// it has looked through as many rows as it may, instead of a spinner that never ends.
TEST(FolderPageTest, AFilterThatMatchesNothingInAHugeFolderSaysNoResults) {
  setCurrentAppLocale(AppLocale::fromTag(QStringLiteral("en")));
  FakeSearchClient client;
  client.folders.hold = true;
  const AppContext app = catalogueOnly(client);
  BrowserWindow w;
  auto* folder = new CollectionFolderScreen(QStringLiteral("modland"),
                                            QStringLiteral("Tracker modules"), QString(), app);
  w.show(folder);
  size_t answered = 0;
  const auto answerPages = [&] {
    while (answered < client.folders.size()) {
      auto& call = client.folders.at(answered++);
      FolderPage page;
      page.total = 5000;
      if (call.args.limit == FolderBrowser::kPageSize)
        for (int i = 0; i < 200; ++i)
          page.tracks << song(int(call.args.filters.offset) + i, 5000);
      call.answer(page);
      spin(10);
    }
  };
  answerPages();
  ASSERT_EQ(folder->body()->state(), QStringLiteral("content"));
  QTest::keyClicks(folder->filter()->lineEdit(), QStringLiteral("zzz"));
  for (int i = 0; i < 40; ++i) {
    answerPages();
    spin(20);
  }
  EXPECT_EQ(folder->browser()->loaded(), FolderBrowser::kLocalFilterRows);
  EXPECT_EQ(folder->body()->state(), QStringLiteral("empty"));
  EXPECT_EQ(folder->body()->shownText(), l10n().searchNoResults());
}

// Albums "Album 0"… of one collection, as the client's answer to every album request.
static void answerAlbums(FakeSearchClient& client, int count) {
  for (int i = 0; i < count; ++i) {
    ArtistAlbum a;
    a.album = QStringLiteral("Album %1").arg(i);
    a.collection = QStringLiteral("modland");
    a.totalCount = count;
    client.albums.defaults << a;
  }
}

// The album grid's cells spread over the width: no column's worth of blank at the right.
TEST(AlbumGridTest, CellsFillTheWidth) {
  setCurrentAppLocale(AppLocale::fromTag(QStringLiteral("en")));
  FakeSearchClient client;
  const AppContext app = catalogueOnly(client);
  answerAlbums(client, 30);
  BrowserWindow w;
  auto* albums = new CollectionAlbumsScreen(QStringLiteral("Albums"), AlbumScope{}, false, app);
  w.show(albums);
  albums->viewPicker()->menu()->actions().at(1)->trigger();  // grid
  for (int width : {1400, 700}) {
    w.window.resize(width, 900);
    w.nav->setGeometry(w.window.rect());
    ASSERT_TRUE(waitUntil([&] { return albums->browser()->model()->itemCount() == 30; }, 20000));
    spin(100);
    QListView* view = albums->list()->view();
    int right = 0;
    for (int i = 0; i < 30; ++i)
      right = std::max(right, view->visualRect(view->model()->index(i, 0)).right());
    EXPECT_GT(right, view->viewport()->width() - 40) << width;
    EXPECT_LE(right, view->viewport()->width()) << width;
  }
  albums->viewPicker()->menu()->actions().at(0)->trigger();
}

// A party's songs-only page embeds its albums without a play button of their own; the
// albums' Play all still plays them, never a button that does nothing.
TEST(AlbumListTest, SongsOnlyAlbumsOfferNoRowPlayButTheirPlayAllPlays) {
  setCurrentAppLocale(AppLocale::fromTag(QStringLiteral("en")));
  FakeSearchClient client;
  FakePlayIntents play;
  AppContext app = catalogueOnly(client);
  app.play = &play;
  answerAlbums(client, 3);
  for (int i = 0; i < 2; ++i) client.searches.defaults << song(i, 2);
  BrowserWindow w;
  for (const bool playAlbums : {true, false}) {
    SCOPED_TRACE(playAlbums ? "albums play" : "songs only");
    play.calls.clear();
    auto* albums = new CollectionAlbumsScreen(QStringLiteral("Albums"), AlbumScope{}, true, app,
                                              nullptr, playAlbums);
    w.show(albums);
    ASSERT_TRUE(waitUntil([&] { return albums->browser()->model()->itemCount() == 3; }, 20000));
    const std::optional<RowFace> face =
        resultDelegateOf(albums->list())->faceAt(albums->list()->view()->model()->index(0, 0));
    ASSERT_TRUE(face);
    EXPECT_EQ(face->buttons.size(), playAlbums ? 1 : 0);
    QToolButton* all = albums->countBar()->buttons()->playAllButton();
    ASSERT_TRUE(all->isVisible());
    QTest::mouseClick(all, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return !play.of(QStringLiteral("playRows")).isEmpty(); }, 5000))
        << "Play all did nothing";
  }
}

// An album's play sent to a catalogue where nobody answers: its button shows the work until
// the request fails.
struct AlbumPlayRig {
  AlbumPlayRig() {
    setCurrentAppLocale(AppLocale::fromTag(QStringLiteral("en")));
    TestAccess<QuavenDb>::resetState();
    TestAccess<QuavenDb>::setBaseUrl(QStringLiteral("http://127.0.0.1:9"));
    app.play = &play;
  }
  FakeSearchClient client;
  FakePlayIntents play;
  AppContext app = catalogueOnly(client);
};

// The menu key on an album, in the list and in the grid, offers its play button, which sets
// the album going as a click on it does (its button shows the work until the catalogue, here
// nobody, answers).
TEST(AlbumListTest, TheMenuKeyOffersAnAlbumsPlayInTheListAndTheGrid) {
  AlbumPlayRig rig;
  FakeSearchClient& client = rig.client;
  const AppContext& app = rig.app;
  answerAlbums(client, 3);
  BrowserWindow w;
  auto* albums = new CollectionAlbumsScreen(QStringLiteral("Albums"), AlbumScope{}, true, app);
  w.show(albums);
  w.window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
  ASSERT_TRUE(waitUntil([&] { return albums->browser()->model()->itemCount() == 3; }, 20000));
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode ? "grid" : "list");
    albums->viewPicker()->menu()->actions().at(mode)->trigger();
    QListView* view = albums->list()->view();
    const QModelIndex row = view->model()->index(mode, 0);
    const auto busy = [&] {
      if (auto* cells = qobject_cast<AlbumGridDelegate*>(view->itemDelegate()))
        return cells->busy(row);
      return resultDelegateOf(albums->list())->busy(row);
    };
    view->setFocus(Qt::TabFocusReason);
    view->setCurrentIndex(row);
    QTest::keyClick(view, Qt::Key_Menu);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu) << "the menu key opened nothing";
    ASSERT_FALSE(menu->actions().isEmpty());
    EXPECT_EQ(menu->actions().first()->text(), l10n().albumPlayAlbum());
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
    EXPECT_TRUE(busy()) << "the album did not start";
    EXPECT_TRUE(waitUntil([&] { return !busy(); }, 20000)) << "the album stays at work";
  }
  albums->viewPicker()->menu()->actions().at(0)->trigger();
}

// An album row's play button of a group's page shows its work until the album has started or
// failed, as the search's does: a second press meanwhile starts nothing.
TEST(AlbumListTest, AGroupsAlbumPlayButtonIsBusyUntilTheAlbumAnswers) {
  AlbumPlayRig rig;
  FakeSearchClient& client = rig.client;
  const AppContext& app = rig.app;
  GroupDetails details;
  details.name = QStringLiteral("Loopback Crew");
  details.counts.albums = 1;
  client.groupDetails.defaults = details;
  answerAlbums(client, 1);
  BrowserWindow w;
  auto* group = new GroupScreen(details.name, std::nullopt, app);
  w.show(group);
  ASSERT_TRUE(waitUntil([&] { return group->tabs()->count() > 0; }, 20000));
  PagedListView* albums = nullptr;
  ASSERT_TRUE(waitUntil(
      [&] {
        for (auto* l : group->findChildren<PagedListView*>())
          if (l->isVisible() && l->model()->rowCount() > 0) albums = l;
        return albums != nullptr;
      },
      20000));
  QListView* view = albums->view();
  const QModelIndex first = view->model()->index(0, 0);
  const QRect row = view->visualRect(first);
  // The play button stands before the library mark and the chevron's room.
  const QPoint button(row.right() - 8 - 24 - 36 - 18, row.center().y());
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, button);
  EXPECT_TRUE(resultDelegateOf(albums)->busy(first)) << "the button shows no work";
  EXPECT_TRUE(waitUntil([&] { return !resultDelegateOf(albums)->busy(first); }, 20000))
      << "the button stays at work";
}

// A grid cell grows under the mouse with the cards' one growth (120 ms, easing out), the cell
// it leaves shrinks back while the next one grows, and a cell at rest keeps no motion. Time is
// stepped by hand; the card is measured as painted. A folder tile fills its
// cell as an album's does; a song file's tile grows the same way, never at once.
TEST(BrowserGridTest, CellUnderTheMouseGrowsOverTimeAndComesBack) {
  setCurrentAppLocale(AppLocale::fromTag(QStringLiteral("en")));
  FakeSearchClient client;
  const AppContext app = catalogueOnly(client);
  answerAlbums(client, 12);
  for (int i = 0; i < 12; ++i)
    client.folders.defaults.folders << FolderEntry{QStringLiteral("Folder %1").arg(i),
                                                   QStringLiteral("f%1").arg(i), 3};
  client.folders.defaults.total = 12;
  auto* albums = new CollectionAlbumsScreen(QStringLiteral("Albums"), AlbumScope{}, false, app);
  auto* folders = new CollectionFolderScreen(QStringLiteral("modland"), QStringLiteral("Folders"),
                                             QString(), app);
  FakeSearchClient fileClient;
  for (int i = 0; i < 12; ++i) {
    SearchResult r;
    r.songId = QStringLiteral("song-%1").arg(i);
    r.title = QStringLiteral("Tune %1").arg(i);
    r.filename = QStringLiteral("tune%1.mod").arg(i);
    fileClient.folders.defaults.tracks << r;
  }
  fileClient.folders.defaults.total = 12;
  const AppContext fileApp = catalogueOnly(fileClient);
  auto* files = new CollectionFolderScreen(QStringLiteral("modland"), QStringLiteral("Files"),
                                           QString(), fileApp);
  struct Case {
    const char* name;
    QWidget* screen;
    ViewModePicker* picker;
    PagedListView* list;
  };
  BrowserWindow w;
  w.window.resize(1000, 720);
  w.nav->setGeometry(w.window.rect());
  for (const Case& c : {Case{"albums", albums, albums->viewPicker(), albums->list()},
                        Case{"folders", folders, folders->viewPicker(), folders->list()},
                        Case{"song files", files, files->viewPicker(), files->list()}}) {
    SCOPED_TRACE(c.name);
    w.show(c.screen);
    c.picker->menu()->actions().at(1)->trigger();  // grid
    QListView* view = c.list->view();
    ASSERT_TRUE(waitUntil([&] { return view->model()->rowCount() >= 12; }, 20000));
    spin(50);
    auto* grow = view->findChild<CellHoverGrow*>();
    ASSERT_TRUE(grow);
    // Cards away from the view's edges, where nothing cuts their growth.
    const QModelIndex first = view->model()->index(6, 0);
    const QModelIndex second = view->model()->index(7, 0);
    ASSERT_GT(view->visualRect(first).left(), 0);
    ASSERT_GT(view->visualRect(first).top(), 0);
    // The card's painted area: every pixel that is not the view's background, which shows in
    // the gap beside the card.
    const QRect cellRect = view->visualRect(first);
    const QColor background = view->viewport()->grab(cellRect).toImage().pixelColor(
        cellRect.width() - 4, cellRect.height() / 2);
    const auto painted = [&](const QModelIndex& index) {
      // Only what the viewport shows: a grab paints past the widget's edges.
      const QRect r =
          view->visualRect(index).adjusted(-8, -8, 8, 8).intersected(view->viewport()->rect());
      const QImage img = view->viewport()->grab(r).toImage();
      int n = 0;
      for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) n += img.pixelColor(x, y) != background;
      return n;
    };
    const int rest = painted(first);
    // The card fills its grid cell.
    EXPECT_EQ(view->visualRect(first).size(), view->gridSize());
    ASSERT_GT(rest, 10000);

    const QPointF at = view->visualRect(first).center();
    QEnterEvent enter(at, at, view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view->viewport(), &enter);
    HoverGrowMotion* m = grow->motion(first);
    ASSERT_TRUE(m);
    EXPECT_EQ(grow->cellScale(first), 1.0);
    m->animation()->setCurrentTime(HoverGrowMotion::kMs / 2);
    // Past the linear midpoint at half time: the curve eases out.
    EXPECT_GT(grow->cellScale(first), 1.015);
    EXPECT_LT(grow->cellScale(first), 1.03);
    const int half = painted(first);
    EXPECT_GT(half, rest);
    m->animation()->setCurrentTime(HoverGrowMotion::kMs);
    EXPECT_DOUBLE_EQ(grow->cellScale(first), 1.03);
    const int full = painted(first);
    EXPECT_GT(full, half);
    EXPECT_EQ(grow->cellScale(second), 1.0);

    // On to the next cell: both move at once.
    const QPointF next = view->visualRect(second).center();
    QMouseEvent move(QEvent::MouseMove, next, view->viewport()->mapToGlobal(next), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);
    HoverGrowMotion* n = grow->motion(second);
    ASSERT_TRUE(n);
    m->animation()->setCurrentTime(HoverGrowMotion::kMs / 2);
    n->animation()->setCurrentTime(HoverGrowMotion::kMs / 2);
    EXPECT_GT(grow->cellScale(first), 1.0);
    EXPECT_LT(grow->cellScale(first), 1.015);
    EXPECT_GT(grow->cellScale(second), 1.015);
    m->animation()->setCurrentTime(HoverGrowMotion::kMs);
    EXPECT_EQ(grow->motion(first), nullptr) << "a cell back at rest drops its motion";

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(view->viewport(), &leave);
    n->animation()->setCurrentTime(HoverGrowMotion::kMs);
    EXPECT_EQ(grow->cellScale(second), 1.0);
    EXPECT_EQ(grow->motion(second), nullptr);
    EXPECT_EQ(painted(first), rest);

    // The first card grows as much as one inside the grid: the view's edges cut nothing.
    const QModelIndex corner = view->model()->index(0, 0);
    const int cornerRest = painted(corner);
    const QPointF cornerAt = view->visualRect(corner).center();
    QEnterEvent enterCorner(cornerAt, cornerAt, view->viewport()->mapToGlobal(cornerAt));
    QApplication::sendEvent(view->viewport(), &enterCorner);
    ASSERT_TRUE(grow->motion(corner));
    grow->motion(corner)->animation()->setCurrentTime(HoverGrowMotion::kMs);
    EXPECT_NEAR(double(painted(corner)) / cornerRest, double(full) / rest, 0.01);
    QApplication::sendEvent(view->viewport(), &leave);
    c.picker->menu()->actions().at(0)->trigger();
  }
}
