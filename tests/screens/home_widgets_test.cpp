// The Home tab and the pages it opens, driven as a person does against the loopback
// catalogue: the rails fill, a card is played, the section order is changed and reset, the
// user's trend rails appear after some plays, a competition's entries open, the charts are
// walked down to a published chart and played, a song's notes show their links. Pictures of
// the pages (wide and narrow, English and German) land in the test-output folder.
#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QMouseEvent>
#include <QTest>
#include <QToolButton>
#include <QVariantAnimation>
#include <QWindow>
#include <gtest/gtest.h>

#include "support/one_subsong_file.h"
#include "support/row_key_press.h"
#include "support/run_task.h"
#include "support/test_entries.h"

#include "catalogue/quaven_db.h"
#include "l10n/app_localizations.h"
#include "persistence/local_db.h"
#include "persistence/sqlite_db.h"
#include "persistence/track_record.h"
#include "persistence/user_settings.h"
#include "screens/chart_screens.h"
#include "screens/competition_screen.h"
#include "screens/container_subsong_screen.h"
#include "screens/featured_series_screen.h"
#include "screens/home_rails.h"
#include "screens/home_refresh.h"
#include "screens/home_screen.h"
#include "screens/home_sections_order_screen.h"
#include "blocks/note_markdown.h"
#include "blocks/radio_surprise_buttons.h"
#include "screens/rail_card.h"
#include "screens/rail_view.h"
#include "screens/song_notes_sheet.h"
#include "support/catalogue_server.h"
#include "ui/app_snack.h"
#include "ui/list_row.h"
#include "ui/navigator.h"
#include "support/motion_access.h"
#include "ui/shared_widgets.h"
#include "support/fake_play_intents.h"
#include "support/fake_router.h"
#include "ui/app_context.h"
#include "ui/test_util.h"
#include "support/catalogue_access.h"

#include <QCoro/QCoroTimer>

namespace {

// Home's refresh as the application's root makes it, for the rails built below.
class HomeRefreshForTheRun : public ::testing::Environment {
  void SetUp() override { refresh_ = std::make_unique<HomeRefresh>(); }
  void TearDown() override { refresh_.reset(); }
  std::unique_ptr<HomeRefresh> refresh_;
};
QUAVEN_TEST_ENVIRONMENT(new HomeRefreshForTheRun);

// Plays as the player records them (each notifies the database's listeners).
QCoro::Task<void> addPlaysTo(LocalDb* db, QString track, int n, bool* done) {
  for (int i = 0; i < n; ++i) co_await db->recordPlay(track, QStringLiteral("openmpt"));
  *done = true;
}

const QString kSignalBloom = QStringLiteral("5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e01");

void click(QWidget* w, QPoint at = {}) {
  QTest::mouseClick(w, Qt::LeftButton, {}, at.isNull() ? w->rect().center() : at);
}

// The colour a control's text is drawn in: its grab's pixel farthest from the ground.
QColor inkOf(QWidget* w) {
  const QImage image =
      w->window()->grab(QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size())).toImage();
  const QColor ground = image.pixelColor(1, 1);
  QColor ink = ground;
  int best = -1;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      const int d = std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) +
                    std::abs(c.blue() - ground.blue());
      if (d > best) {
        best = d;
        ink = c;
      }
    }
  return ink;
}

void clickCard(RailView* rail, int index) {
  click(rail->viewport(), rail->cardRect(index).center());
}

class HomeTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(server.listen());
    TestAccess<QuavenDb>::resetState();
    TestAccess<QuavenDb>::setBaseUrl(server.baseUrl());
    env.appSupportDir = dir.path();
    db = std::make_unique<LocalDb>(dir.path() + QStringLiteral("/quaven_local.db"), env);
    std::optional<bool> opened;
    into(&opened, db->initialize());
    ASSERT_TRUE(waitUntil([&] { return opened.value_or(false); }, 5000));
    UserSettings::instance()->resetHomeSectionOrder();
    ctx.play = &play;
    ctx.router = &router;
    window.resize(1000, 760);
    nav = new Navigator(&window);
    nav->setGeometry(window.rect());
  }
  void TearDown() override {
    setCurrentAppLocale(AppLocale::fromTag(QStringLiteral("en")));
  }
  void show(QWidget* root) {
    nav->setRoot(root);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  // Pictures at both widths; the page is left wide.
  void grab(const QString& name) {
    for (const auto& [label, w] : {std::pair("wide", 1000), std::pair("narrow", 400)}) {
      window.resize(w, 760);
      nav->setGeometry(window.rect());
      spin(400);
      saveGrab(&window, QStringLiteral("%1_%2_%3.png").arg(name, label, l10n().localeName()));
    }
    window.resize(1000, 760);
    nav->setGeometry(window.rect());
    spin(50);
  }
  QString addTrack(const QString& name) {
    localdb::UpsertTrack t;
    t.filePath = dir.path() + QLatin1Char('/') + name;
    t.title = name;
    std::optional<QString> id;
    into(&id, db->upsertTrack(t));
    EXPECT_TRUE(waitUntil([&] { return id.has_value(); }, 5000));
    return id.value_or(QString());
  }
  void addPlays(const QString& track, int n) {
    bool done = false;
    addPlaysTo(db.get(), track, n, &done);
    ASSERT_TRUE(waitUntil([&] { return done; }, 5000));
  }

  CatalogueServer server;
  QTemporaryDir dir;
  localdb::MigrationEnv env;
  std::unique_ptr<LocalDb> db;
  // The queue a list was started with, and the local tracks with their start.
  struct HomePlay : FakePlayIntents {
    HomeTest& test;
    explicit HomePlay(HomeTest& t) : test(t) {}
    void playRows(const QList<SearchResult>& rows, std::optional<int> start) override {
      FakePlayIntents::playRows(rows, start);
      test.queue = rows;
    }
    void playLocal(const QList<TrackRecord>& tracks, std::optional<int> start) override {
      FakePlayIntents::playLocal(tracks, start);
      test.local = tracks;
      test.localStart = start;
    }
  };
  HomePlay play{*this};
  FakeRouter router;
  AppContext ctx;
  QWidget window;
  Navigator* nav = nullptr;
  QList<SearchResult> queue;
  QList<TrackRecord> local;
  std::optional<int> localStart;
  // Songs played one by one (now, or fetched first), in order.
  QList<SearchResult> played() const {
    QList<SearchResult> out;
    for (const FakePlayIntents::Call& c : play.calls)
      if (c.what == QLatin1String("playRow") || c.what == QLatin1String("downloadAndPlay"))
        out += c.rows;
    return out;
  }
  QStringList productions() const {
    QStringList out;
    for (const QStringList& args : router.of(Route::Production)) out << args.first();
    return out;
  }
};

}  // namespace

TEST_F(HomeTest, RailsFillFromTheCatalogueAndACardPlays) {
  // The rail asks for 20: the loopback catalogue holds fewer songs, so it shows them all.
  const int songs = int(server.data().songs.size());
  ASSERT_LT(songs, 20);
  for (const char* language : {"en", "de"}) {
    setCurrentAppLocale(AppLocale::fromTag(QString::fromLatin1(language)));
    auto* home = new HomeScreen(nullptr, ctx, db.get());
    show(home);
    ASSERT_TRUE(waitUntil(
        [&] {
          return home->featured()->rail()->count() > 0 && home->trending()->rows().size() == songs &&
                 !home->allTimeTop()->rows().isEmpty();
        },
        8000));
    // Adjacent slots of a group share a card; the community's playlists close the rail.
    QStringList titles;
    for (const RailItem& item : home->featured()->rail()->items()) titles << item.title;
    EXPECT_EQ(titles.size(), 6) << titles.join(" | ").toStdString();
    EXPECT_EQ(titles.first(), QStringLiteral("Harbour Party 1994"));
    EXPECT_EQ(titles.last(), l10n().featuredCommunityTitle());
    EXPECT_EQ(home->trending()->rail()->items().last().seeAll, true);
    EXPECT_TRUE(home->recents()->isVisible());  // "No recently played tracks"
    EXPECT_FALSE(home->yourTrends()->isVisible());
    grab(QStringLiteral("home"));
    nav->setRoot(new QWidget);
  }

  auto* home = new HomeScreen(nullptr, ctx, db.get());
  show(home);
  ASSERT_TRUE(waitUntil([&] { return home->trending()->rows().size() == songs; }, 8000));
  // A card grows under the mouse with the cards' one growth, and comes back when it leaves.
  RailView* rail = home->trending()->rail();
  QWindow* screen = rail->window()->windowHandle();
  QTest::mouseMove(screen, rail->viewport()->mapTo(rail->window(), rail->cardRect(1).center()));
  EXPECT_TRUE(waitUntil([&] { return rail->cardScale(1) == 1.03; }, 2000));
  EXPECT_EQ(rail->cardScale(0), 1.0);
  QTest::mouseMove(screen, rail->mapTo(rail->window(), QPoint(rail->width() / 2, -20)));
  EXPECT_TRUE(waitUntil([&] { return rail->cardScale(1) == 1.0; }, 2000));

  // Idle player: the card plays at once, downloaded through the shell.
  clickCard(home->trending()->rail(), 0);
  ASSERT_TRUE(waitUntil([&] { return !played().isEmpty(); }, 5000));
  EXPECT_EQ(played().first().songId, home->trending()->rows().first().songId);

  // "See all" opens the chart page of the same list.
  clickCard(home->trending()->rail(), songs);
  ASSERT_TRUE(waitUntil([&] { return nav->depth() == 2; }, 2000));
  auto* chart = qobject_cast<ChartResultsScreen*>(nav->topPage());
  ASSERT_NE(chart, nullptr);
  EXPECT_TRUE(waitUntil([&] { return chart->bodyState() == QLatin1String("list"); }, 5000));

  // A new order shows at once.
  nav->pop();
  UserSettings::instance()->setHomeSectionOrder(
      {QStringLiteral("all_time_top"), QStringLiteral("recents")});
  EXPECT_EQ(homeSectionId(home->shownOrder().first()), QStringLiteral("all_time_top"));
  // Tab goes down the page as shown: the first rail first, then the featured rail below.
  spin(50);
  home->setFocus();
  QList<QWidget*> reached;
  for (int i = 0; i < 12 && reached.size() < 3; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    for (QWidget* rail : {static_cast<QWidget*>(home->allTimeTop()->rail()),
                          static_cast<QWidget*>(home->featured()->rail()),
                          static_cast<QWidget*>(home->trending()->rail())})
      if (QApplication::focusWidget() == rail && !reached.contains(rail)) reached << rail;
  }
  EXPECT_EQ(reached, (QList<QWidget*>{home->allTimeTop()->rail(), home->featured()->rail(),
                                      home->trending()->rail()}));
}

// A library this build cannot read: Home says why above its sections, and the recently
// played row does not claim that nothing was ever played.
TEST_F(HomeTest, AnUnreadableLibraryIsNotShownAsAnEmptyHistory) {
  const QString path = dir.path() + QStringLiteral("/newer.db");
  {
    LocalDb written(path, env);
    std::optional<bool> opened;
    into(&opened, written.initialize());
    ASSERT_TRUE(waitUntil([&] { return opened.value_or(false); }, 5000));
  }
  {
    localdb::Connection c = localdb::openConnection(path);
    localdb::exec(c.get(), "PRAGMA user_version = 999");
  }
  LocalDb newer(path, env);
  std::optional<bool> opened;
  into(&opened, newer.initialize());
  ASSERT_TRUE(waitUntil([&] { return opened.has_value(); }, 5000));
  ASSERT_FALSE(*opened);

  auto* home = new HomeScreen(nullptr, ctx, &newer);
  show(home);
  spin(100);
  QStringList shown;
  for (const QLabel* l : home->findChildren<QLabel*>())
    if (l->isVisible()) shown << l->text();
  EXPECT_TRUE(shown.contains(l10n().libraryDbNewerVersion())) << shown.join(" | ").toStdString();
  EXPECT_FALSE(shown.contains(l10n().noRecentTracks())) << "an unread history shown as empty";
  nav->setRoot(new QWidget);
}

TEST_F(HomeTest, FeaturedSeriesPlaysItsMembersAndShowsItsNote) {
  auto* home = new HomeScreen(nullptr, ctx, db.get());
  show(home);
  ASSERT_TRUE(waitUntil([&] { return home->featured()->rail()->count() > 0; }, 8000));
  clickCard(home->featured()->rail(), 0);
  ASSERT_TRUE(waitUntil([&] { return nav->depth() == 2; }, 2000));
  auto* series = qobject_cast<FeaturedSeriesScreen*>(nav->topPage());
  ASSERT_NE(series, nullptr);
  ASSERT_NE(series->noteToggle(), nullptr);
  click(series->noteToggle());
  EXPECT_TRUE(series->noteText()->isVisible());
  EXPECT_TRUE(series->noteText()->text().contains(
      QStringLiteral("href=\"https://parties.example/harbour-1994/results\"")));
  grab(QStringLiteral("featured_series"));
  // Of the competition, the podium playlist and the song, only the playlist has tracks.
  click(series->playAllButton());
  ASSERT_TRUE(waitUntil([&] { return !queue.isEmpty() && !series->busy(); }, 5000));
  EXPECT_EQ(queue.size(), 3);
  EXPECT_EQ(queue.first().songId, kSignalBloom);
}

TEST_F(HomeTest, SectionOrderIsStoredAtOnceAndResetRemovesIt) {
  UserSettings::instance()->setHomeSectionOrder({QStringLiteral("trending"), QStringLiteral("recents")});
  auto* page = new HomeSectionsOrderScreen;
  show(page);
  EXPECT_TRUE(page->resetButton()->isEnabled());
  const QColor enabledInk = inkOf(page->resetButton());
  page->list()->setFocus();
  page->list()->setCurrentRow(0);
  QTest::keyClick(page->list(), Qt::Key_Down, Qt::ControlModifier);
  EXPECT_EQ(UserSettings::instance()->homeSectionOrder().mid(0, 2),
            (QStringList{QStringLiteral("recents"), QStringLiteral("trending")}));
  grab(QStringLiteral("section_order"));
  click(page->resetButton());
  EXPECT_FALSE(UserSettings::instance()->isSet(QStringLiteral("home.sectionOrder")));
  EXPECT_FALSE(page->resetButton()->isEnabled());
  EXPECT_TRUE(isDefaultHomeOrder(page->order()));
  // A button that does nothing does not look like one that does.
  const QColor disabledInk = inkOf(page->resetButton());
  EXPECT_GT(std::abs(disabledInk.red() - enabledInk.red()) +
                std::abs(disabledInk.green() - enabledInk.green()) +
                std::abs(disabledInk.blue() - enabledInk.blue()),
            60)
      << disabledInk.name().toStdString() << " " << enabledInk.name().toStdString();
}

TEST_F(HomeTest, YourTrendsAppearAfterAFewPlaysAndStartAtTheTappedTrack) {
  QStringList tracks;
  for (const char* name : {"one.mod", "two.mod", "three.mod"}) tracks << addTrack(QString::fromLatin1(name));
  addPlays(tracks[0], 3);
  addPlays(tracks[1], 1);
  addPlays(tracks[2], 1);
  LocalTrendRail rail(QStringLiteral("Your trends"), true, db.get(), ctx);
  spin(600);
  EXPECT_TRUE(rail.rows().isEmpty()) << "three tracks say nothing yet";
  addPlays(addTrack(QStringLiteral("four.mod")), 1);
  ASSERT_TRUE(waitUntil([&] { return rail.rows().size() == 4; }, 3000));
  EXPECT_EQ(rail.rows().first().track.displayTitle(), QStringLiteral("one.mod"));
  rail.resize(900, 240);
  rail.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&rail));
  clickCard(rail.rail(), 2);
  ASSERT_TRUE(waitUntil([&] { return !local.isEmpty(); }, 3000));
  EXPECT_EQ(local.size(), 4);
  EXPECT_EQ(localStart, std::optional<int>(2));
  // From the keyboard: the focused card moves with the arrows and opens with Enter.
  local.clear();
  rail.rail()->setFocus();
  rail.rail()->setCurrentIndex(0);
  QTest::keyClick(rail.rail(), Qt::Key_Right);
  QTest::keyClick(rail.rail(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return !local.isEmpty(); }, 3000));
  EXPECT_EQ(localStart, std::optional<int>(1));
  // "See all" opens the user's own top tracks from the rail's window start; a router that
  // does not take the route leaves no such card.
  clickCard(rail.rail(), 4);
  const QList<QStringList> opened = router.of(Route::LocalTopTracks);
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened.first().first(), QStringLiteral("Your trends"));
  EXPECT_FALSE(opened.first().last().isEmpty()) << "a windowed rail names its start";
  router.refused.insert(Route::LocalTopTracks);
  LocalTrendRail refused(QStringLiteral("Your trends"), true, db.get(), ctx);
  ASSERT_TRUE(waitUntil([&] { return refused.rows().size() == 4; }, 3000));
  EXPECT_FALSE(refused.rail()->items().last().seeAll);
  router.refused.remove(Route::LocalTopTracks);
  // Choosing another window stores it for the next rail.
  click(rail.picker(), rail.picker()->labelRect(TrendPeriod::D7).center());
  EXPECT_EQ(UserSettings::instance()->homeTrendPeriod(), QStringLiteral("7d"));
}

TEST_F(HomeTest, CompetitionEntriesPlayOpenOrSayThereIsNoMusic) {
  show(new QWidget);
  openCompetition(nav->topPage(), 7, QStringLiteral("Amiga music"), &ctx,
                  QStringLiteral("Harbour Party season"));
  auto* page = qobject_cast<CompetitionScreen*>(nav->topPage());
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(waitUntil([&] { return page->bodyState() == QLatin1String("list"); }, 5000));
  ASSERT_EQ(page->entries().size(), 3);
  EXPECT_EQ(competitionEntrySubtitle(page->entries().first()), QStringLiteral("Loopback Crew · 1 tune"));
  grab(QStringLiteral("competition"));
  click(page->list()->viewport(), page->list()->visualRect(page->list()->model()->index(0, 0)).center());
  ASSERT_TRUE(waitUntil([&] { return !played().isEmpty(); }, 5000));
  EXPECT_EQ(played().first().songId, kSignalBloom);

  // Entries with two songs: the production page, else the message.
  server.setRpc(QStringLiteral("get_competition_entries"), [](const ServerRequest&) {
    return ServerResponse::json(QJsonArray{
        QJsonObject{{"ranking", "3-4"}, {"title", "Pair"}, {"production_id", 104},
                    {"song_ids", QJsonArray{"s1", "s2"}}, {"song_count", 2}},
        QJsonObject{{"ranking", "12"}, {"title", "Lost"}, {"song_ids", QJsonArray{"s1", "s2"}}}});
  });
  openCompetition(nav->topPage(), 8, QStringLiteral("Other"), &ctx);
  auto* other = qobject_cast<CompetitionScreen*>(nav->topPage());
  ASSERT_TRUE(waitUntil([&] { return other->bodyState() == QLatin1String("list"); }, 5000));
  EXPECT_EQ(other->entries().first().rankNumber(), std::optional<qint64>(3));
  other->openEntry(0);
  EXPECT_EQ(productions(), QStringList{"104"});
  other->openEntry(1);
  ASSERT_TRUE(waitUntil([] { return AppSnack::currentBar() != nullptr; }, 2000));
  auto* message = AppSnack::currentBar()->findChild<SweepText*>();
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->text(), l10n().competitionEntryNoMusic());

  // No entries: the text, and the note is not shown.
  server.setRpc(QStringLiteral("get_competition_entries"),
                [](const ServerRequest&) { return ServerResponse::json(QJsonArray()); });
  openCompetition(nav->topPage(), 9, QStringLiteral("Empty"), &ctx, QStringLiteral("a note"));
  auto* empty = qobject_cast<CompetitionScreen*>(nav->topPage());
  ASSERT_TRUE(waitUntil([&] { return empty->bodyState() == QLatin1String("empty"); }, 5000));
  EXPECT_FALSE(empty->noteLabel()->isVisible());
}

TEST_F(HomeTest, ChartsLeadToAPublishedChartAndRankedListsPlayAll) {
  const AppContext& chartActions = ctx;  // HomePlay keeps the started queue
  for (const char* language : {"en", "de"}) {
    setCurrentAppLocale(AppLocale::fromTag(QString::fromLatin1(language)));
    auto* landing = new ChartsScreen(chartActions);
    show(landing);
    ASSERT_TRUE(waitUntil([&] { return landing->collectionRows().size() == 3; }, 5000));
    EXPECT_EQ(landing->filterField(), nullptr) << "16 collections or fewer: no filter";
    grab(QStringLiteral("charts"));
    ListRow* modland = nullptr;
    for (ListRow* r : landing->collectionRows())
      if (r->title() == QLatin1String("Tracker modules")) modland = r;
    ASSERT_NE(modland, nullptr);
    click(modland);
    auto* collection = qobject_cast<CollectionChartsScreen*>(nav->topPage());
    ASSERT_NE(collection, nullptr);
    ASSERT_TRUE(waitUntil([&] { return collection->bodyState() == QLatin1String("list"); }, 5000));
    EXPECT_NE(collection->topAlbumsRow(), nullptr);
    ASSERT_EQ(collection->chartRows().size(), 2);
    EXPECT_NE(collection->chartRows()[0]->findChild<QToolButton*>(), nullptr) << "a source link";
    EXPECT_EQ(collection->chartRows()[1]->findChild<QToolButton*>(), nullptr);
    grab(QStringLiteral("collection_charts"));
    // "Top modules", a chart of songs, opens as a catalogue playlist.
    const qsizetype playlists = router.of(Route::CataloguePlaylist).size();
    click(collection->chartRows()[0]);
    EXPECT_EQ(router.of(Route::CataloguePlaylist).size(), playlists + 1);
    click(collection->chartRows()[1]);  // "Top albums": a chart of albums
    auto* albums = qobject_cast<ChartPlaylistScreen*>(nav->topPage());
    ASSERT_NE(albums, nullptr);
    ASSERT_TRUE(waitUntil([&] { return albums->bodyState() == QLatin1String("list"); }, 5000));
    EXPECT_EQ(albums->entries().size(), 2);
    grab(QStringLiteral("chart_albums"));
    nav->popToRoot();
  }

  // The global top songs: Play all starts the playable songs, then the album's tracks.
  auto* results = new ChartResultsScreen(QStringLiteral("Top songs"), ChartMode::Songs,
                                         std::nullopt, nullptr, chartActions);
  show(results);
  ASSERT_TRUE(waitUntil([&] { return results->bodyState() == QLatin1String("list"); }, 5000));
  ASSERT_TRUE(results->buttons()->playAllButton()->isVisible());
  grab(QStringLiteral("chart_songs"));
  click(results->buttons()->playAllButton());
  ASSERT_TRUE(waitUntil([&] { return !queue.isEmpty(); }, 5000));
  // The album row is replaced by the catalogue's rows of that album, after the songs.
  const int songs = int(results->songs().size());
  ASSERT_EQ(queue.size(), songs);
  for (int i = 0; i < songs - 1; ++i) EXPECT_FALSE(queue[i].isAlbum) << i;
  EXPECT_EQ(queue.last().album, std::optional<QString>(QStringLiteral("Pixel Harbour OST")));
  ASSERT_EQ(server.requestsTo(QStringLiteral("/rpc/browse_music")).size(), 1);
  EXPECT_EQ(server.requestsTo(QStringLiteral("/rpc/browse_music"))[0].json().value("sort_by"),
            QStringLiteral("position"));

  // An empty list: "No results" and no buttons.
  server.setRpc(QStringLiteral("most_popular_albums"),
                [](const ServerRequest&) { return ServerResponse::json(QJsonArray()); });
  auto* none = new ChartResultsScreen(QStringLiteral("Top albums"), ChartMode::Albums,
                                      QStringLiteral("demo"), nullptr, chartActions);
  nav->push(none);
  EXPECT_TRUE(waitUntil([&] { return none->bodyState() == QLatin1String("empty"); }, 5000));
}

// A chart page that cannot load says so in the user's language, never in the service's own
// words: the connection when the catalogue is out of reach, else that it could not deliver.
TEST_F(HomeTest, ChartPagesSayAFailedLoadInPlainWords) {
  const auto failing = [](const ServerRequest&) {
    return ServerResponse::error(500, QStringLiteral("XX000"), QStringLiteral("relation missing"));
  };
  server.setPath(QStringLiteral("/collections"), failing);
  server.setRpc(QStringLiteral("get_chart_albums"), failing);
  server.setRpc(QStringLiteral("most_popular_songs"), failing);
  setCurrentAppLocale(AppLocale::fromTag(QStringLiteral("de")));
  const auto says = [](QWidget* page, const QString& text) {
    const QStringList shown = shownLabelTexts(page);
    for (const QString& s : shown) EXPECT_FALSE(s.contains(QStringLiteral("XX000"))) << s.toStdString();
    return shown.contains(text);
  };

  auto* landing = new ChartsScreen(ctx);
  show(landing);
  EXPECT_TRUE(waitUntil([&] { return says(landing, l10n().catalogueUnavailable()); }, 5000))
      << shownLabelTexts(landing).join(" | ").toStdString();
  ChartPlaylist chart;
  chart.id = QStringLiteral("top-albums");
  chart.name = QStringLiteral("Top albums");
  chart.grain = QStringLiteral("album");
  auto* albums = new ChartPlaylistScreen(chart, ctx);
  nav->push(albums);
  ASSERT_TRUE(waitUntil([&] { return albums->bodyState() == QLatin1String("error"); }, 5000));
  EXPECT_TRUE(says(albums, l10n().catalogueUnavailable()));
  auto* results = new ChartResultsScreen(QStringLiteral("Top songs"), ChartMode::Songs,
                                         std::nullopt, nullptr, ctx);
  nav->push(results);
  ASSERT_TRUE(waitUntil([&] { return results->bodyState() == QLatin1String("error"); }, 5000));
  EXPECT_TRUE(says(results, l10n().catalogueUnavailable()));

  // Nothing answers at all.
  TestAccess<QuavenDb>::setBaseUrl(QStringLiteral("http://127.0.0.1:1"));
  auto* offline = new ChartsScreen(ctx);
  nav->push(offline);
  EXPECT_TRUE(waitUntil([&] { return says(offline, l10n().accountErrorNetwork()); }, 5000))
      << shownLabelTexts(offline).join(" | ").toStdString();
}

// A page Home opens ("See all") plays as the same page opened from the charts: a tapped song
// is asked about once, by its own sheet, and "Play now" plays it (Home's asking does not come
// again); Play all starts the list without a question.
TEST_F(HomeTest, APageOpenedFromHomePlaysAsWhenOpenedElsewhere) {
  play.isBusy = true;  // the sheet asks only over something playing
  const int songs = int(server.data().songs.size());
  const auto shownChoices = [] {
    int n = 0;
    for (QWidget* w : QApplication::allWidgets())
      if (w->objectName() == QLatin1String("play-choice-0") && w->isVisible()) ++n;
    return n;
  };
  for (const bool fromHome : {true, false}) {
    SCOPED_TRACE(fromHome ? "opened from Home" : "opened from the charts");
    play.calls.clear();
    ChartResultsScreen* chart = nullptr;
    if (fromHome) {
      auto* home = new HomeScreen(nullptr, ctx, db.get());
      show(home);
      ASSERT_TRUE(waitUntil([&] { return home->trending()->rows().size() == songs; }, 8000));
      clickCard(home->trending()->rail(), songs);  // "See all"
      ASSERT_TRUE(waitUntil([&] { return nav->depth() == 2; }, 2000));
      chart = qobject_cast<ChartResultsScreen*>(nav->topPage());
    } else {
      chart = new ChartResultsScreen(QStringLiteral("Top songs"), ChartMode::Songs, std::nullopt,
                                     nullptr, ctx);
      show(chart);
    }
    ASSERT_NE(chart, nullptr);
    ASSERT_TRUE(waitUntil([&] { return chart->bodyState() == QLatin1String("list"); }, 5000));

    pressOnRow(chart->list(), 0, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return shownChoices() == 1; }, 3000)) << "no question";
    QWidget* now = nullptr;
    for (QWidget* w : QApplication::allWidgets())
      if (w->objectName() == QLatin1String("play-choice-0") && w->isVisible()) now = w;
    click(now);
    ASSERT_TRUE(waitUntil([&] { return !play.of(QStringLiteral("playRow")).isEmpty(); }, 3000))
        << "Play now played nothing";
    spin(300);
    EXPECT_EQ(shownChoices(), 0) << "asked a second time";
    EXPECT_EQ(play.of(QStringLiteral("playRow")).size(), 1);
    EXPECT_EQ(play.of(QStringLiteral("playRow")).first().rows.first().songId,
              chart->songs().first().songId);

    click(chart->buttons()->playAllButton());
    ASSERT_TRUE(waitUntil([&] { return !play.of(QStringLiteral("playRows")).isEmpty(); }, 5000));
    EXPECT_EQ(shownChoices(), 0);
  }
}

// A multi-song file tapped on a page Home opened lists its subsongs with that page's way of
// playing: a file that turns out to hold one subsong plays it as Home plays a song, asking
// first, and the question outlives the list, which closes at once.
TEST_F(HomeTest, AOneSubsongFileFromAHomePagePlaysAsHomeDoes) {
  play.isBusy = true;  // the sheet asks only over something playing
  const int songs = int(server.data().songs.size());
  auto* home = new HomeScreen(nullptr, ctx, db.get());
  show(home);
  ASSERT_TRUE(waitUntil([&] { return home->trending()->rows().size() == songs; }, 8000));
  clickCard(home->trending()->rail(), songs);  // "See all"
  ASSERT_TRUE(waitUntil([&] { return nav->depth() == 2; }, 2000));
  auto* chart = qobject_cast<ChartResultsScreen*>(nav->topPage());
  ASSERT_NE(chart, nullptr);
  ASSERT_TRUE(waitUntil([&] { return chart->bodyState() == QLatin1String("list"); }, 5000));
  int container = -1;
  for (int i = 0; i < chart->songs().size() && container < 0; ++i)
    if (QuavenDb::isContainerRow(chart->songs().at(i))) container = i;
  ASSERT_GE(container, 0) << "the loopback charts hold no multi-song file";
  pressOnRow(chart->list(), container, Qt::Key_Return);
  ASSERT_EQ(router.of(Route::Subsongs).size(), 1);
  ASSERT_NE(router.subsongsApp, nullptr) << "the list was not given the page's context";

  const QString file = writeOneSubsongNsf(dir.path() + QStringLiteral("/one"));
  ASSERT_FALSE(file.isEmpty());
  SearchResult row = oneSubsongRow(file);
  row.downloadUrl = QStringLiteral("http://127.0.0.1:9/files/tune.nsf");
  auto* list = new ContainerSubsongScreen(row, *router.subsongsApp);
  nav->push(list);
  QWidget* now = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    for (QWidget* w : QApplication::allWidgets())
      if (w->objectName() == QLatin1String("play-choice-0") && w->isVisible()) now = w;
    return now != nullptr;
  }, 5000)) << "the one subsong played without the question";
  EXPECT_TRUE(waitUntil([&] { return nav->topPage() == chart; }, 2000)) << "the list stayed";
  EXPECT_TRUE(play.calls.isEmpty());
  click(now);
  ASSERT_TRUE(waitUntil([&] { return !play.calls.isEmpty(); }, 3000)) << "Play now played nothing";
  ASSERT_FALSE(play.calls.first().rows.isEmpty());
  EXPECT_EQ(play.calls.first().rows.first().localPath, std::optional<QString>(file));
}

// The rows of the charts, a competition and a series answer the keys as they answer the
// pointer: Return or Space on the current row does what its click does.
TEST_F(HomeTest, ChartCompetitionAndSeriesRowsOpenFromTheKeyboard) {
  const AppContext& chartActions = ctx;
  auto* albums = new ChartResultsScreen(QStringLiteral("Top albums"), ChartMode::Albums,
                                        std::nullopt, nullptr, chartActions);
  show(albums);
  ASSERT_TRUE(waitUntil([&] { return albums->bodyState() == QLatin1String("list"); }, 5000));
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
    const qsizetype opened = router.of(Route::Album).size();
    pressOnRow(albums->list(), 0, key);
    EXPECT_EQ(router.of(Route::Album).size(), opened + 1)
        << QTest::toString(key) << " on a chart's album opened nothing";
  }

  openCompetition(nav->topPage(), 7, QStringLiteral("Amiga music"), &ctx);
  auto* page = qobject_cast<CompetitionScreen*>(nav->topPage());
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(waitUntil([&] { return page->bodyState() == QLatin1String("list"); }, 5000));
  pressOnRow(page->list(), 0, Qt::Key_Space);
  ASSERT_TRUE(waitUntil([&] { return !played().isEmpty(); }, 5000))
      << "Space on an entry played nothing";
  EXPECT_EQ(played().first().songId, kSignalBloom);

  // A series' members.
  QStringList slotsPlayed;
  QList<FeaturedSlot> members;
  for (const char* name : {"Harbour Party 1994", "Calm chips"}) {
    FeaturedSlot m;
    m.kind = QStringLiteral("playlist");
    m.id = m.name = QString::fromLatin1(name);
    members << m;
  }
  auto* series = new FeaturedSeriesScreen(
      QStringLiteral("Series"), QString(), members,
      [&](QWidget*, const FeaturedSlot& slot) { slotsPlayed << slot.name; }, ctx);
  nav->push(series);
  spin(100);
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) pressOnRow(series->list(), 1, key);
  EXPECT_EQ(slotsPlayed, (QStringList{"Calm chips", "Calm chips"}));
}

TEST_F(HomeTest, NotesShowTheirLinksAndOpenOnlyWebAddresses) {
  SongNote note;
  note.title = QStringLiteral("Placed first");
  note.note = QStringLiteral("See <a href=\"https://notes.example/x\">the page</a> and "
                             "[mail](mailto:a@b.example) &amp; <b>more</b>");
  note.url = QStringLiteral("https://notes.example/x");
  note.placed = true;
  std::unique_ptr<QWidget> sheet(buildSongNotesSheet({note}));
  auto* text = sheet->findChild<NoteMarkdown*>();
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(text->text().contains(QStringLiteral("<a href=\"https://notes.example/x\"")));
  EXPECT_FALSE(text->text().contains(QStringLiteral("mailto")));
  EXPECT_NE(sheet->findChild<QToolButton*>(), nullptr);

  const struct {
    QString address;
    QString opened;  // empty: never opened
  } links[] = {
      {"notes.example/page", "https://notes.example/page"},
      {" http://a.example/b ", "http://a.example/b"},
      {"example.org:8080/p", "https://example.org:8080/p"},
      {"mailto:someone@example.org", ""},
      {"javascript:alert(1)", ""},
      {"file:///etc/passwd", ""},
      {"ftp://files.example/x", ""},
  };
  for (const auto& l : links) {
    const auto target = externalLinkTarget(l.address);
    EXPECT_EQ(target ? target->toString() : QString(), l.opened) << l.address.toStdString();
  }
}


// A card's title that overflows its two lines glides up and back from the first frame, with
// the pointer nowhere near; a featured card's long second line glides sideways; what fits
// stays. A hidden rail's titles rest.
TEST(RailCards, TitlesThatOverflowGlideWithoutThePointer) {
  QWidget window;
  window.resize(700, RailView::kHeight);
  auto* rail = new RailView(&window);
  rail->setGeometry(window.rect());
  RailItem fits;
  fits.key = QStringLiteral("fits");
  fits.title = QStringLiteral("Tune");
  fits.subtitle = QStringLiteral("Jester");
  RailItem tall = fits;
  tall.key = QStringLiteral("tall");
  tall.title = QStringLiteral("The longest title a card of this rail was ever asked to hold");
  RailItem featured = fits;
  featured.key = QStringLiteral("featured");
  featured.subtitle = QStringLiteral("by a curator whose name goes on and on and on");
  featured.subtitleScrolls = true;
  rail->setItems({fits, tall, featured});
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QCoreApplication::processEvents();

  MarqueeText* title = rail->card(1)->title();
  EXPECT_EQ(rail->card(1)->width(), RailView::kCard);
  EXPECT_TRUE(title->vertical());
  EXPECT_EQ(title->height(), int(std::ceil(title->lineHeight() * 2)));
  EXPECT_FALSE(rail->card(0)->title()->pausePending());
  EXPECT_FALSE(rail->card(0)->subtitle()) << "a plain second line is cut, not a marquee";
  EXPECT_TRUE(title->pausePending()) << "the long title waits for the pointer";
  ASSERT_TRUE(rail->card(2)->subtitle());
  EXPECT_FALSE(rail->card(2)->subtitle()->vertical());
  EXPECT_TRUE(rail->card(2)->subtitle()->pausePending());
  const QImage atRest = title->grab().toImage();
  TestAccess<MarqueeText>::endPause(*title);
  title->animation()->setCurrentTime(title->animation()->duration());
  EXPECT_DOUBLE_EQ(title->offset(), title->maxExtent());
  EXPECT_NE(title->grab().toImage(), atRest) << "its last lines show";

  window.hide();
  EXPECT_FALSE(title->pausePending());
  EXPECT_FALSE(rail->card(2)->subtitle()->pausePending());
}

// A rail whose catalogue call fails ends its loading and makes Home try again later; a rail gone
// before its call fails (the window went at quit while the call was out) is left alone: its
// failure touches no widget and starts no retry.
TEST(HomeRailsAtQuit, ARailGoneBeforeItsCallFailsIsLeftAlone) {
  HomeRefresh refresh;
  const SongRail::Loader failing =
      [](std::optional<TrendPeriod>) -> QCoro::Task<QList<SearchResult>> {
    co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    throw std::runtime_error("connection refused");
  };
  {
    SongRail live(QStringLiteral("Trending"), false, failing, {}, {});
    live.show();
    QCoreApplication::processEvents();  // the load starts
    ASSERT_TRUE(live.loading());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !live.loading(); }, 2000));
    EXPECT_TRUE(live.rows().isEmpty());
    EXPECT_TRUE(refresh.retryPending()) << "a rail whose call failed is tried again";
  }
  EXPECT_FALSE(refresh.retryPending()) << "a rail that goes is forgotten";

  for (int i = 0; i < 20; ++i) {
    auto* rail = new SongRail(QStringLiteral("Trending"), false, failing, {}, {});
    rail->show();
    QCoreApplication::processEvents();  // the load starts
    ASSERT_TRUE(rail->loading());
    delete rail;
    // Other widgets come and go meanwhile and take the freed memory.
    std::vector<std::unique_ptr<QLabel>> churn;
    for (int j = 0; j < 50; ++j) churn.push_back(std::make_unique<QLabel>(QStringLiteral("x")));
    QTest::qWait(40);
    EXPECT_FALSE(refresh.retryPending()) << "the failure of a rail that is gone retries nothing";
  }
}
