// The search screen against the loopback catalogue, as a person uses it: type a query, see
// the tabs with their counts, filter, sort, open an artist and a group, play a song. Each
// step leaves a picture (wide and narrow, English and German) in the test-output folder.
#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <gtest/gtest.h>

#include "browse/artist_results_screen.h"
#include "browse/browse_landing.h"
#include "browse/group_screen.h"
#include "browse/search_screen.h"
#include "browse/search_sheets.h"
#include "catalogue/quaven_db.h"
#include "l10n/app_localizations.h"
#include "persistence/user_settings.h"
#include "blocks/song_tile.h"
#include "support/fake_play_intents.h"
#include "support/fake_router.h"
#include "ui/app_context.h"
#include "support/catalogue_server.h"
#include "ui/app_snack.h"
#include "ui/modal_sheet.h"
#include "ui/shared_widgets.h"
#include "ui/navigator.h"
#include "ui/paged_list_view.h"
#include "ui/theme.h"
#include "ui/test_util.h"
#include "support/catalogue_access.h"

namespace {

class SearchScreenTest : public ::testing::TestWithParam<const char*> {
protected:
  void SetUp() override {
    setCurrentAppLocale(AppLocale::fromTag(QString::fromLatin1(GetParam())));
    ASSERT_TRUE(server.listen());
    TestAccess<QuavenDb>::resetState();
    TestAccess<QuavenDb>::setBaseUrl(server.baseUrl());
    UserSettings::instance()->clearRecentSearches();
    ctx.play = &play;
    ctx.router = &router;
    ctx.catalogue = &catalogue;
    window.resize(1000, 720);
    nav = new Navigator(&window);
    nav->setGeometry(window.rect());
    screen = new SearchScreen(ctx);
    nav->setRoot(screen);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  void TearDown() override {
    setCurrentAppLocale(AppLocale::fromTag(QStringLiteral("en")));
  }
  void resize(int w, int h) {
    window.resize(w, h);
    nav->setGeometry(window.rect());
    spin(50);
  }
  void grab(const QString& name) {
    spin(300);  // artwork and lists settle
    saveGrab(&window,
             QStringLiteral("search_%1_%2.png").arg(name, QString::fromLatin1(GetParam())));
  }
  void type(const QString& text) {
    screen->searchField()->setFocus();
    screen->searchField()->clear();
    QTest::keyClicks(screen->searchField(), text);
    screen->controller()->flushDebounce();
  }
  bool waitForResults() {
    return waitUntil(
        [&] {
          return screen->bodyState() == QLatin1String("tabs") &&
                 !screen->controller()->tracks()->allRows().isEmpty() &&
                 !screen->controller()->tabState(SearchTab::Artists).loading;
        },
        5000);
  }

  // The album tab's list once it shows the albums of a search, else null.
  QListView* albumsOf(const QString& query) {
    type(query);
    if (!waitForResults()) return nullptr;
    screen->tabBar()->setCurrentIndex(int(SearchTab::Albums));
    SearchController* c = screen->controller();
    if (!waitUntil([&] { return !c->tabState(SearchTab::Albums).loading; }, 5000)) return nullptr;
    QListView* view = screen->tabList(SearchTab::Albums)->view();
    return waitUntil([&] { return view->model()->rowCount() > 0; }, 3000) ? view : nullptr;
  }

  CatalogueServer server;
  QWidget window;
  Navigator* nav = nullptr;
  SearchScreen* screen = nullptr;
  FakePlayIntents play;
  FakeRouter router;
  CatalogueSearchClient catalogue;
  AppContext ctx;
};

}  // namespace

TEST_P(SearchScreenTest, TypeFilterSortOpenAndPlay) {
  grab(QStringLiteral("landing_wide"));
  EXPECT_EQ(screen->bodyState(), QStringLiteral("landing"));
  EXPECT_FALSE(screen->tabBar()->isVisible());

  type(QStringLiteral("a"));
  ASSERT_TRUE(waitForResults());
  SearchController* c = screen->controller();
  // The tabs' counts come from requests of their own, which may answer after the tracks.
  ASSERT_TRUE(waitUntil(
      [&] {
        return c->tabCount(SearchTab::Artists).has_value() &&
               c->tabCount(SearchTab::Albums).has_value();
      },
      5000));
  EXPECT_TRUE(screen->tabBar()->isVisible());
  EXPECT_TRUE(screen->tabBar()->tabText(0).contains(QString::number(c->shownTracksTotal())));
  EXPECT_TRUE(c->tabCount(SearchTab::Artists).has_value());
  EXPECT_TRUE(c->tabCount(SearchTab::Albums).has_value());
  EXPECT_FALSE(screen->tabList(SearchTab::All)->countBarText().isEmpty());
  grab(QStringLiteral("tracks_wide"));

  // Tabs: artists, albums, groups.
  for (SearchTab tab : {SearchTab::Artists, SearchTab::Albums, SearchTab::Groups}) {
    screen->tabBar()->setCurrentIndex(int(tab));
    ASSERT_TRUE(waitUntil([&] { return !c->tabState(tab).loading; }, 5000));
  }
  screen->tabBar()->setCurrentIndex(int(SearchTab::Artists));
  grab(QStringLiteral("artists_wide"));
  screen->tabBar()->setCurrentIndex(int(SearchTab::Albums));
  grab(QStringLiteral("albums_wide"));
  screen->tabBar()->setCurrentIndex(int(SearchTab::All));

  // Filters: years and a format, then the sort and its direction.
  screen->showFilterSheet();
  auto* sheet = window.findChild<SearchFilterSheet*>();
  ASSERT_NE(sheet, nullptr);
  spin(300);
  sheet->setYearRange(1990, 1995);
  grab(QStringLiteral("filters_wide"));
  sheet->doApply();
  ASSERT_TRUE(waitUntil([&] { return !c->loading(); }, 5000));
  EXPECT_EQ(c->facets().yearMin, std::optional<qint64>(1990));
  for (const SearchResult& r : c->tracks()->allRows())
    EXPECT_TRUE(r.year && *r.year >= 1990 && *r.year <= 1995) << r.displayTitle().toStdString();
  EXPECT_TRUE(screen->facetBar()->isVisible());
  c->setFormatFilter(QStringLiteral("mod"));
  ASSERT_TRUE(waitUntil([&] { return !c->loading(); }, 5000));
  for (const SearchResult& r : c->tracks()->allRows())
    EXPECT_EQ(r.formatExt.toLower(), QStringLiteral("mod"));
  screen->sortButton()->click();
  ASSERT_TRUE(waitUntil([&] { return !c->loading(); }, 5000));
  EXPECT_EQ(c->sort(), QStringLiteral("name"));
  EXPECT_TRUE(screen->directionButton()->isVisible());
  grab(QStringLiteral("filtered_wide"));

  // Play a song from the results: an idle player starts it at once.
  c->resetAllCriteria();
  type(QStringLiteral("signal"));
  ASSERT_TRUE(waitForResults());
  QListView* songs = screen->tabList(SearchTab::All)->view();
  const QRect first = songs->visualRect(songs->model()->index(0, 0));
  QTest::mouseClick(songs->viewport(), Qt::LeftButton, {},
                    first.center() - QPoint(first.width() / 4, 0));
  ASSERT_TRUE(waitUntil([&] { return !play.of("playRow").isEmpty(); }, 5000));
  EXPECT_EQ(play.of("playRow").first().rows.first().displayTitle(),
            QStringLiteral("Signal Bloom"));

  // The search was remembered; the landing shows it after clearing the field.
  screen->searchField()->clear();
  EXPECT_EQ(screen->bodyState(), QStringLiteral("landing"));
  spin(50);
  EXPECT_TRUE(screen->landing()->recentLabels().contains(QStringLiteral("signal")));
  grab(QStringLiteral("recent_wide"));

  // An artist page.
  type(QStringLiteral("nova"));
  ASSERT_TRUE(waitForResults());
  ASSERT_GT(c->artists()->itemCount(), 0);
  const ArtistResult artist = c->artists()->at(0);
  screen->openArtist(artist.name, artist.artistId);
  auto* artistPage = qobject_cast<ArtistResultsScreen*>(nav->topPage());
  ASSERT_NE(artistPage, nullptr);
  ASSERT_TRUE(waitUntil(
      [&] { return !artistPage->page()->songsLoading() && !artistPage->page()->albumsLoading(); },
      5000));
  EXPECT_GT(artistPage->page()->songs()->itemCount(), 0);
  spin(200);
  grab(QStringLiteral("artist_wide"));
  resize(420, 760);
  grab(QStringLiteral("artist_narrow"));
  nav->pop();

  // A group page.
  screen->openGroup(QStringLiteral("Loopback Crew"));
  auto* group = qobject_cast<GroupScreen*>(nav->topPage());
  ASSERT_NE(group, nullptr);
  ASSERT_TRUE(waitUntil([&] { return group->bodyState() == QLatin1String("tabs"); }, 5000));
  ASSERT_TRUE(
      waitUntil([&] { return group->page()->section(GroupPage::Tab::Songs).started; }, 5000));
  grab(QStringLiteral("group_narrow"));
  nav->pop();

  type(QStringLiteral("a"));
  ASSERT_TRUE(waitForResults());
  grab(QStringLiteral("tracks_narrow"));
  screen->searchField()->clear();
  grab(QStringLiteral("landing_narrow"));
}

// Rows the song list hides under the query (matched only through their album, or whole
// albums) are not promised: once every page came, the count and the tab say what it holds.
TEST_P(SearchScreenTest, RowsHiddenUnderTheQueryAreNotCounted) {
  type(QStringLiteral("e"));
  ASSERT_TRUE(waitForResults());
  SongResultsModel* tracks = screen->controller()->tracks();
  ASSERT_LT(tracks->itemCount(), tracks->allRows().size()) << "the catalogue hides rows under e";
  ASSERT_FALSE(tracks->paging().hasMore);
  const int shown = tracks->itemCount();
  EXPECT_EQ(screen->tabList(SearchTab::All)->countBarText(),
            l10n().countTotal(shown, QString::number(shown)));
  const QString tab = screen->tabBar()->tabText(int(SearchTab::All));
  EXPECT_TRUE(tab.contains(QString::number(shown))) << tab.toStdString();
  EXPECT_FALSE(tab.contains(QString::number(tracks->allRows().size()))) << tab.toStdString();
}

// An answer whose every row lacks what a song row needs is a broken answer, shown as the
// search's error: not "No results", which would say the catalogue holds nothing. The line
// says it in the user's language; what the service got wrong stays in the log.
TEST_P(SearchScreenTest, AnAnswerOfMalformedRowsOnlyIsAnError) {
  server.setRpc(QStringLiteral("search_music"), [](const ServerRequest&) {
    return ServerResponse::json(QJsonArray{QJsonObject{{"title", "No id"}},
                                           QJsonObject{{"song_id", 42}, {"title", "Id of a number"}}});
  });
  type(QStringLiteral("broken"));
  ASSERT_TRUE(waitUntil([&] { return !screen->controller()->loading(); }, 5000));
  EXPECT_EQ(screen->bodyState(), QStringLiteral("error"));
  const QStringList shown = shownLabelTexts(screen);
  EXPECT_TRUE(shown.contains(l10n().searchFailed())) << shown.join(" | ").toStdString();
  for (const QString& text : shown)
    EXPECT_FALSE(text.contains(QStringLiteral("search_music"))) << text.toStdString();
  grab(QStringLiteral("malformed_wide"));
}

// An album that cannot be fetched for playing says so in the user's words: the service's
// text stays in the log.
TEST_P(SearchScreenTest, AFailedAlbumPlaySaysSoInPlainWords) {
  QListView* view = albumsOf(QStringLiteral("a"));
  ASSERT_TRUE(view);
  server.setRpc(QStringLiteral("browse_music"), [](const ServerRequest&) {
    return ServerResponse::error(500, QStringLiteral("XX000"),
                                 QStringLiteral("relation browse_music missing"));
  });
  // The row's play button, found where its tooltip is, as a pointer finds it.
  const QRect row = view->visualRect(view->model()->index(0, 0));
  std::optional<QPoint> button;
  for (int x = row.right(); x > row.left() && !button; x -= 4) {
    const QPoint at(x, row.center().y());
    QHelpEvent help(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view->viewport(), &help);
    if (QToolTip::isVisible() && QToolTip::text() == l10n().albumPlayAlbum()) button = at;
    QToolTip::hideText();
  }
  ASSERT_TRUE(button.has_value());
  // Nothing plays yet: the album starts at once, without asking where it goes.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, *button);
  QString shown;
  ASSERT_TRUE(waitUntil(
      [&] {
        QWidget* bar = AppSnack::currentBar();
        auto* text = bar ? bar->findChild<SweepText*>() : nullptr;
        shown = text ? text->text() : QString();
        return !shown.isEmpty();
      },
      5000));
  EXPECT_EQ(shown.toStdString(), l10n().homeAlbumLoadFailed().toStdString());
  EXPECT_FALSE(shown.contains(QStringLiteral("browse_music"))) << shown.toStdString();
  EXPECT_TRUE(play.calls.isEmpty());
}

// What a row's buttons do, the menu key offers on the row the keys are on.
TEST_P(SearchScreenTest, TheMenuKeyOffersAnAlbumRowsButtons) {
  QListView* view = albumsOf(QStringLiteral("a"));
  ASSERT_TRUE(view);
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  view->setFocus(Qt::TabFocusReason);
  view->setCurrentIndex(view->model()->index(0, 0));
  ASSERT_EQ(QApplication::focusWidget(), view);

  QTest::keyClick(view, Qt::Key_Menu);
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_TRUE(menu) << "the menu key opened nothing";
  ASSERT_FALSE(menu->actions().isEmpty());
  EXPECT_EQ(menu->actions().first()->text().toStdString(), l10n().albumPlayAlbum().toStdString());
  QTest::keyClick(menu, Qt::Key_Down);
  QTest::keyClick(menu, Qt::Key_Return);
  // Nothing plays yet: the album starts at once.
  ASSERT_TRUE(waitUntil([&] { return !play.of(QStringLiteral("playRows")).isEmpty(); }, 5000));
  EXPECT_FALSE(play.of(QStringLiteral("playRows")).first().rows.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Languages, SearchScreenTest, ::testing::Values("en", "de"));
