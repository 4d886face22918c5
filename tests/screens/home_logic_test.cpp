// The Home page's logic without widgets: the section order, the refresh coordinator's
// throttle and retries, the featured reason texts, the rails' change steps, the gathers of
// "Play all", the trend window against stored plays, and what a recently played entry plays.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QCoro/QCoroTimer>
#include <QTimer>
#include <gtest/gtest.h>
#include <numeric>

#include "support/event_wait.h"
#include "support/run_task.h"

#include "catalogue/search_result.h"
#include "l10n/app_localizations.h"
#include "persistence/local_db.h"
#include "screens/chained_gather.h"
#include "blocks/entity_play.h"
#include "screens/featured_texts.h"
#include "screens/home_refresh.h"
#include "screens/home_sections.h"
#include "screens/rail_diff.h"
#include "screens/recent_play.h"

namespace {

using testwait::waitFor;

// The condition never holds, so the wait can end only by its time limit. Used to show that
// something does not happen.
void runEventsFor(int ms) { waitFor([] { return false; }, ms); }

// Turns a task into a plain value: into() fills out while waitFor lets events run. A task that
// does not answer in time fails the test but still returns a default T, so T needs a default
// constructor.
template <typename T>
T run(QCoro::Task<T> task) {
  std::optional<T> out;
  into(&out, std::move(task));
  EXPECT_TRUE(waitFor([&] { return out.has_value(); }));
  return out.value_or(T());
}

QStringList idsOf(const QList<HomeSection>& order) {
  QStringList ids;
  for (HomeSection s : order) ids << homeSectionId(s);
  return ids;
}

// Id and title are the same text, so a test can read the order of a result from its ids.
SearchResult titledSong(const QString& id) {
  SearchResult r;
  r.songId = id;
  r.title = id;
  return r;
}

// Stores plays of 60 s at the given instants (seconds, as the database keeps them).
QCoro::Task<bool> playsAt(LocalDb* db, QList<std::pair<qint64, QString>> plays) {
  // The instant is in seconds but the play length in milliseconds. Each insert is awaited before
  // the next, so plays are stored in list order.
  for (const auto& [at, track] : plays) co_await db->insertPlayEventRaw(at, 60000, track);
  // The value only serves run(), which keeps the result in an optional and so cannot take a task
  // of void.
  co_return true;
}

[[noreturn]] void albumGone() { throw std::runtime_error("album gone"); }

// A task that answers after ms.
template <typename T>
QCoro::Task<T> later(int ms, T value) {
  // The timer lives in the coroutine frame and so survives the suspension. It fires only while
  // events are being processed, which the waiting test has to see to.
  QTimer timer;
  timer.setSingleShot(true);
  timer.start(ms);
  co_await timer;
  co_return value;
}

}  // namespace

TEST(HomeSections, StoredOrdersAreNormalisedAndMerged) {
  // The default order, as the check of the empty list against isDefaultHomeOrder confirms.
  const QStringList all{"recents", "featured", "your_trends", "your_all_time_top", "trending",
                        "all_time_top"};
  // Unknown ids and repeats drop out, and missing sections are added. In these cases an added
  // section lands behind all those that precede it in the default order: with "trending",
  // "recents" stored, "featured" follows "recents", and "all_time_top" goes last because
  // "trending" and the others come before it. With only "featured" stored, "recents" goes in
  // front.
  const struct {
    QStringList stored, shown;
  } cases[] = {
      {{}, all},
      {{"bogus", "also-bogus"}, all},
      {{"trending", "recents"},
       {"trending", "recents", "featured", "your_trends", "your_all_time_top", "all_time_top"}},
      {{"all_time_top", "recents", "recents", "nope"},
       {"all_time_top", "recents", "featured", "your_trends", "your_all_time_top", "trending"}},
      {{"featured"}, {"recents", "featured", "your_trends", "your_all_time_top", "trending",
                      "all_time_top"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(idsOf(normalizeHomeSections(c.stored)), c.shown) << c.stored.join(',').toStdString();
  EXPECT_TRUE(isDefaultHomeOrder(normalizeHomeSections({})));

  // An id that names no known period falls back to 30 days.
  EXPECT_EQ(trendPeriodFromId(QStringLiteral("14d")), TrendPeriod::D30);
  EXPECT_EQ(trendPeriodFromId(QStringLiteral("7d")), TrendPeriod::D7);
  // A fixed instant makes the sum exact: 1,700,000,000 less 604,800 seconds is 1,699,395,200.
  const QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
  EXPECT_EQ(trendPeriodSince(TrendPeriod::D7, now).toSecsSinceEpoch(), 1'700'000'000 - 7 * 86400);
}

TEST(HomeRefreshTest, ThrottlesAndRetriesOnItsClock) {
  qint64 now = 0;
  QList<std::pair<int, std::function<void()>>> scheduled;
  // Clock and scheduler are both supplied by the test, so no real time passes. A retry happens
  // only when the test calls the stored callback itself.
  HomeRefresh r([&] { return now; },
                [&](int ms, std::function<void()> fire) { scheduled.append({ms, fire}); });

  r.refresh();
  EXPECT_EQ(r.generation(), 1u);
  now += 5 * 60 * 1000;
  r.refresh();
  EXPECT_EQ(r.generation(), 1u) << "within 10 minutes of the last signal";
  r.refresh(true);
  EXPECT_EQ(r.generation(), 2u);
  // Exactly ten minutes after the forced signal is already enough; the limit itself is not
  // throttled.
  now += 10 * 60 * 1000;
  r.refresh();
  EXPECT_EQ(r.generation(), 3u);

  // One rail failing again and again: 15, 30, 60 s, each retry a signal of its own.
  int a = 0, b = 0;
  for (int expected : {15000, 30000, 60000}) {
    // The addresses of a and b serve as the identities of two rails; the values of the ints play
    // no part.
    r.reportResult(&a, true);
    ASSERT_EQ(scheduled.size(), 1);
    EXPECT_EQ(scheduled.first().first, expected);
    const quint64 before = r.generation();
    // The clock has not moved since the last signal, so an ordinary refresh() would be held back
    // here. Taking the entry out first leaves the list empty for the size check of the next round.
    scheduled.takeFirst().second();
    EXPECT_EQ(r.generation(), before + 1) << "a retry is not throttled";
  }
  // Its success ends the retries; the next failure starts again at 15 s.
  r.reportResult(&a, false);
  EXPECT_EQ(r.attempts(), 0);
  r.reportResult(&a, true);
  ASSERT_EQ(scheduled.size(), 1);
  EXPECT_EQ(scheduled.first().first, 15000);
  // A second failing rail shares the pending timer.
  r.reportResult(&b, true);
  EXPECT_EQ(scheduled.size(), 1);
  // Both gone: the pending retry no longer fires.
  r.forget(&a);
  // Rail b is still failing, so forgetting a alone must not cancel the shared retry.
  EXPECT_TRUE(r.retryPending());
  r.forget(&b);
  EXPECT_FALSE(r.retryPending());
  const quint64 before = r.generation();
  // The callback is still in the test's list, as a timer already started might be. It has to find
  // out by itself that no rail needs it and leave the generation alone.
  scheduled.takeFirst().second();
  EXPECT_EQ(r.generation(), before);
  // After the fifth retry every retry waits 300 s.
  for (int i = 0; i < 7; ++i) {
    // Each round fires its callback before the next failure is reported. Otherwise that failure
    // would share the pending timer and no new delay would appear in the list.
    r.reportResult(&a, true);
    if (i >= 4) {
      EXPECT_EQ(scheduled.first().first, 300000);
    }
    scheduled.takeFirst().second();
  }
}

TEST(FeaturedTexts, ReasonsRenderInTheCurrentLanguage) {
  // The locale is shared by the whole process and decides the texts below, so it is set first and
  // put back to English after the German check.
  setCurrentAppLocale(AppLocale::fromTag(QStringLiteral("en")));
  const QString party = QStringLiteral("Harbour Party");
  // Parameters may come as numbers or as text: days 1 and days "3" both work. Values out of range
  // or unreadable still give a sentence: month 13 is read as December, day 0 gives "this week"
  // instead of a date, age "2.5" is no whole number and counts as 0, and a week_start of "soon"
  // drops the dates in brackets.
  const struct {
    const char* key;
    QVariantMap params;
    QString text;
  } cases[] = {
      {"party.starts_in", {{"days", 1}, {"party", party}},
       party + QStringLiteral(" starts tomorrow — podiums from past editions")},
      {"party.starts_in", {{"days", "3"}, {"party", party}},
       party + QStringLiteral(" starts in 3 days — podiums from past editions")},
      {"party.season", {{"series", party}}, party + QStringLiteral(" season — podiums from past editions")},
      {"birthday.artist", {{"artist", "Nova"}, {"day", 0}, {"month", 3}},
       QStringLiteral("Nova's birthday this week")},
      {"birthday.artist", {{"artist", "Nova"}, {"day", 5}, {"month", 3}}, QStringLiteral("March 5")},
      {"month.header", {{"month", 13}}, QStringLiteral("Released in December")},
      {"month.released", {{"month", 3}, {"year", 1995}}, QStringLiteral("Released in March 1995")},
      {"anniversary.age", {{"age", 1}, {"year", "1993"}},
       QStringLiteral("One year ago: the games of 1993")},
      {"anniversary.years_ago", {{"age", "2.5"}, {"year", "1993"}},
       QStringLiteral("0 years ago: the games of 1993")},
      {"birthday.week.header", {{"week_start", "2026-03-02"}, {"week_end", "2026-03-08"}},
       QStringLiteral("This week's birthdays (Mar 2 – Mar 8)")},
      {"birthday.week.header", {{"week_start", "soon"}}, QStringLiteral("This week's birthdays")},
      {"no.such.key", {}, QStringLiteral("the service's own text")},
  };
  // The same fallback is passed for each case, so only the unknown key may return it; a known key
  // that fell through would show up as a mismatch.
  for (const auto& c : cases)
    EXPECT_EQ(renderFeaturedReason(QString::fromLatin1(c.key), c.params,
                                   QStringLiteral("the service's own text")),
              c.text)
        << c.key;

  FeaturedSlot s;
  s.groupKey = QStringLiteral("month:3");
  s.groupReasonKey = QStringLiteral("month.header");
  s.groupReasonParams = {{"month", "x"}};
  // The unreadable month "x" becomes January although the group key says 3: for a known reason the
  // label comes from the parameters, not from the key.
  EXPECT_EQ(featuredGroupLabel(s), QStringLiteral("January"));
  s.groupReasonKey = QStringLiteral("party.now");
  s.groupReasonParams = {{"series", party}};
  EXPECT_EQ(featuredGroupLabel(s), party);
  s.groupReasonKey = QStringLiteral("something.else");
  // For an unknown reason the label is what follows the colon in the group key, here "month:3".
  EXPECT_EQ(featuredGroupLabel(s), QStringLiteral("3"));

  // Months come from the language's own data.
  setCurrentAppLocale(AppLocale::fromTag(QStringLiteral("de")));
  // Only the month name is checked, so the wording of the German sentence may change without
  // breaking this test.
  EXPECT_TRUE(renderFeaturedReason(QStringLiteral("month.released"), {{"month", 3}, {"year", 1995}},
                                   QString())
                  .contains(QStringLiteral("März")));
  setCurrentAppLocale(AppLocale::fromTag(QStringLiteral("en")));
  // "iw" is the old language code for Hebrew, replaced by "he"; other codes such as "de" pass
  // through.
  EXPECT_EQ(featuredLanguageCode(QStringLiteral("iw")), QStringLiteral("he"));
  EXPECT_EQ(featuredLanguageCode(QStringLiteral("de")), QStringLiteral("de"));
}

TEST(FeaturedTexts, OnlyAdjacentSlotsOfAGroupShareACard) {
  QList<FeaturedSlot> members;
  for (const char* key : {"A", "A", "B", "A", ""}) {
    FeaturedSlot s;
    // The empty string leaves groupKey unset, which stands for a slot that belongs to no group.
    if (*key) s.groupKey = QString::fromLatin1(key);
    members << s;
  }
  QList<qsizetype> sizes;
  for (const auto& section : featuredSections(members)) sizes << section.size();
  // A, A, B, A and the slot without a group give cards of 2, 1, 1 and 1. The last A does not join
  // the first two, since B lies between them and the order of slots must hold.
  EXPECT_EQ(sizes, (QList<qsizetype>{2, 1, 1, 1}));
}

TEST(RailDiffTest, StepsTurnTheShownCardsIntoTheNewList) {
  using S = RailStep;
  // Moving "d" to the front takes one removal and one insertion, and the other cards are not
  // touched. Index 3 counts in the old list, index 0 in the list after the removal. The third
  // value tells a move from a real departure: 180 for "d", which comes back, and 280 for "b"
  // below, which does not.
  EXPECT_EQ(railDiff({"a", "b", "c", "d"}, {"d", "a", "b", "c"}),
            (QList<S>{{S::Remove, 3, 180, "d"}, {S::Insert, 0, 320, "d"}}));
  EXPECT_EQ(railDiff({"a", "b", "c"}, {"a", "c"}), (QList<S>{{S::Remove, 1, 280, "b"}}));
  EXPECT_TRUE(railDiff({"a", "b"}, {"a", "b"}).isEmpty());
  // Whatever the lists, the steps applied in order give the new one.
  const QStringList from{"p", "q", "r", "s", "t"}, to{"x", "s", "p", "y", "r"};
  QStringList shown = from;
  // Each index refers to the list as the earlier steps left it, so the steps must be applied one
  // at a time and in order.
  for (const S& step : railDiff(from, to)) {
    if (step.kind == S::Remove) {
      // Stops before removing the wrong card; going on would only make the later indices
      // misleading.
      ASSERT_EQ(shown.at(step.index), step.key);
      shown.removeAt(step.index);
    } else {
      shown.insert(step.index, step.key);
    }
  }
  EXPECT_EQ(shown, to);
}

TEST(ChainedGather, ChartAlbumsInBatchesOfFiveInListOrderUpTo2000Rows) {
  // 25 albums: the first 20 are fetched, five at a time, the answers of a batch arriving in
  // reverse; their rows still land in list order after the playable rows.
  QList<int> started;
  int inFlight = 0, mostInFlight = 0;
  // A coroutine lambda keeps its captures in the closure object, not in the coroutine frame. The
  // closure therefore has a name and lives to the end of the test, longer than the tasks it
  // starts.
  const AlbumFetch fetch = [&](int i) -> QCoro::Task<QList<SearchResult>> {
    started << i;
    // Counted before the wait, so albums of one batch overlap here and the maximum shows how many
    // ran at once.
    mostInFlight = std::max(mostInFlight, ++inFlight);
    const QList<SearchResult> one{titledSong(QString::number(i))};
    // The first album of a batch waits 50 ms and the fifth 10 ms, which turns the order of arrival
    // round.
    auto waiting = later(50 - (i % 5) * 10, one);
    QList<SearchResult> rows = co_await waiting;
    --inFlight;
    // Fails after the wait and after the count is taken back, so the error comes out of the task
    // like a late service failure. The gather must lose the rows of album 7 only.
    if (i == 7) albumGone();
    co_return rows;
  };
  const QList<SearchResult> rows = run(gatherChartRows({titledSong("first")}, 25, fetch));
  QStringList ids;
  for (const SearchResult& r : rows) ids << r.songId;
  QStringList expected{"first"};
  // "first" and then 0 to 19 without 7, so 20 rows; albums 20 to 24 lie past the limit of 20 and
  // are not asked.
  for (int i = 0; i < 20; ++i)
    if (i != 7) expected << QString::number(i);
  EXPECT_EQ(ids, expected);
  EXPECT_EQ(started.size(), 20);
  // Less than five would mean that the albums of a batch are fetched one after another, more that
  // batches overlap.
  EXPECT_EQ(mostInFlight, 5);

  // Rows enough already: no album is fetched.
  QList<SearchResult> many;
  for (int i = 0; i < 2000; ++i) many << titledSong(QString::number(i));
  started.clear();
  EXPECT_EQ(run(gatherChartRows(many, 3, fetch)).size(), 2000);
  EXPECT_TRUE(started.isEmpty());
  // A first batch over the ceiling stops the gather and is cut to 2,000.
  started.clear();
  const AlbumFetch big = [&](int i) -> QCoro::Task<QList<SearchResult>> {
    started << i;
    const QList<SearchResult> rows(500, titledSong(QString::number(i)));
    co_return rows;
  };
  // Five albums of 500 rows make 2,500. Four would reach 2,000, but a batch is started as a whole,
  // so album 4 is fetched too and the surplus is cut afterwards.
  EXPECT_EQ(run(gatherChartRows({}, 12, big)).size(), 2000);
  EXPECT_EQ(started, (QList<int>{0, 1, 2, 3, 4}));
  // Rank 1 is shown as a gold medal, rank 4 as its plain number.
  EXPECT_EQ(chartRankLabel(1), QStringLiteral("\U0001F947"));
  EXPECT_EQ(chartRankLabel(4), QStringLiteral("4"));
}

TEST(ChainedGather, EntitiesResolveFiveAtATimeInOrderAndStartOneQueue) {
  // Twelve entities with a limit of ten: two batches, the last two never asked; each
  // batch's answers arrive in reverse and still land in list order.
  QList<int> asked;
  const EntityResolver resolve = [&](int i) -> QCoro::Task<QList<SearchResult>> {
    asked << i;
    const QList<SearchResult> one{titledSong(QString::number(i))};
    // The waits run from 40 ms for the first of a batch down to 8 ms for the fifth.
    auto waiting = later(40 - (i % 5) * 8, one);
    co_return co_await waiting;
  };
  // Stands for the page that asked for the play; its lifetime decides whether the queue may still
  // start.
  QObject page;
  // Only the start callback fills this, so an unset value means that no queue was started, which
  // an empty list could not tell apart from a start without songs.
  std::optional<QStringList> started;
  const QueueStart start = [&](const QList<SearchResult>& rows) {
    QStringList ids;
    for (const SearchResult& r : rows) ids << r.songId;
    started = ids;
  };
  QList<int> order(12);
  std::iota(order.begin(), order.end(), 0);
  // Returns before the gather is done; the result comes through start while waitFor processes
  // events.
  playEntitiesChained(&page, order, resolve, 10, start);
  ASSERT_TRUE(waitFor([&] { return started.has_value(); }));
  EXPECT_EQ(*started, (QStringList{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}));
  EXPECT_EQ(asked.size(), 10);

  // 2,300 songs in the first batch: no second batch, and 2,000 reach the queue.
  asked.clear();
  started.reset();
  const EntityResolver big = [&](int i) -> QCoro::Task<QList<SearchResult>> {
    asked << i;
    // Entity 0 gives 2,300 rows and the other four of its batch one each, 2,304 in all, which is
    // then cut to 2,000.
    const QList<SearchResult> rows(i == 0 ? 2300 : 1, titledSong(QString::number(i)));
    co_return rows;
  };
  playEntitiesChained(&page, order, big, 10, start);
  ASSERT_TRUE(waitFor([&] { return started.has_value(); }));
  EXPECT_EQ(started->size(), 2000);
  EXPECT_EQ(asked, (QList<int>{0, 1, 2, 3, 4}));

  // The page gone while gathering: nothing starts.
  started.reset();
  auto* gone = new QObject;
  playEntitiesChained(gone, order, resolve, 10, start);
  // Deleted while the first batch is still waiting on its timers, so the gather has begun but
  // cannot have reached its start.
  delete gone;
  // Each batch needs about 40 ms, so 300 ms leaves ample time for a wrong start to show itself.
  runEventsFor(300);
  EXPECT_FALSE(started.has_value());
}

TEST(ChainedGather, AFeaturedGatherStopsWhenANewerOneTakesTheQueue) {
  QObject page;
  QStringList queue;
  FeaturedGather::Ops ops;
  // The slot is taken by value and so stays valid in the coroutine frame across the wait.
  ops.resolve = [](FeaturedSlot slot) -> QCoro::Task<QList<SearchResult>> {
    const QList<SearchResult> rows(slot.trackCount, titledSong(slot.id));
    auto waiting = later(slot.id == QLatin1String("slow") ? 200 : 10, rows);
    co_return co_await waiting;
  };
  // Start replaces the queue while append below extends it. The queue's content thus shows which
  // of the two was called.
  ops.start = [&](const QList<SearchResult>& rows) {
    queue.clear();
    for (const SearchResult& r : rows) queue << r.songId;
  };
  ops.append = [&](const QList<SearchResult>& rows) {
    for (const SearchResult& r : rows) queue << r.songId;
  };
  const auto slot = [](const char* id, int tracks) {
    FeaturedSlot s;
    s.id = QString::fromLatin1(id);
    s.trackCount = tracks;
    return s;
  };
  // The first gather starts its queue, then a second tap starts another while the first
  // still waits for its slow album: that album must not reach the new queue.
  std::optional<bool> first, second;
  const QList<FeaturedSlot> one{slot("a", 2), slot("slow", 3)}, two{slot("b", 1)},
      big{slot("x", 300), slot("y", 250), slot("z", 5)};
  into(&first, FeaturedGather::run(&page, one, ops, {}));
  // Two rows mean that album "a" has started the queue and the gather is now waiting for "slow",
  // the moment at which the second tap matters.
  ASSERT_TRUE(waitFor([&] { return queue.size() == 2; }));
  into(&second, FeaturedGather::run(&page, two, ops, {}));
  // Waiting for the first gather too gives it the chance to append its late album; checking as
  // soon as the second is done could pass merely by being early.
  ASSERT_TRUE(waitFor([&] { return first && second; }));
  EXPECT_EQ(queue, QStringList{"b"});

  // 300 and 250 tracks: the first starts, the second is appended, the third never asked.
  std::optional<bool> done;
  into(&done, FeaturedGather::run(&page, big, ops, {}));
  ASSERT_TRUE(waitFor([&] { return done.has_value(); }));
  // 300 and 250 rows add up to 550 only if the second album was appended; a second start would
  // have left 250.
  EXPECT_EQ(queue.size(), 550);
  EXPECT_FALSE(queue.contains(QStringLiteral("z")));
}

TEST(TrendWindow, CountsPlaysStoredInSeconds) {
  QTemporaryDir dir;
  // Keeps the database's support files in the temporary folder too. The folder is declared before
  // the database, so it is removed only after the database object is gone.
  localdb::MigrationEnv env;
  env.appSupportDir = dir.path();
  LocalDb db(dir.path() + QStringLiteral("/quaven_local.db"), env);
  ASSERT_TRUE(run(db.initialize()));
  const auto track = [&](const char* name) {
    localdb::UpsertTrack t;
    t.filePath = dir.path() + QLatin1Char('/') + QLatin1String(name);
    // The title is the file name, which lets the checks below compare display titles directly.
    t.title = QString::fromLatin1(name);
    return run(db.upsertTrack(t));
  };
  const QString recent = track("recent.mod"), older = track("older.mod");
  // The real clock is needed here, because the windows below are worked out by trendPeriodSince
  // without a given instant.
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  run(playsAt(&db, {{now - 3600, recent}, {now - 10 * 86400, older}}));
  const auto titles = [&](std::optional<TrendPeriod> p) {
    localdb::StatsWindow w;
    // Without a period the window has no start, so it covers all plays. A start in milliseconds
    // would be about a thousand times larger than the stored seconds and leave the lists empty.
    if (p) w.from = trendPeriodSince(*p);
    QStringList out;
    for (const TrackStat& s : run(db.statsTopTracks(w, 15))) out << s.track.displayTitle();
    // Each track has one play, so their rank says nothing here; sorting makes the comparison
    // independent of it.
    out.sort();
    return out;
  };
  // The plays are one hour and ten days old, so the 7 day window holds only the first and the 30
  // day window both.
  EXPECT_EQ(titles(TrendPeriod::D7), QStringList{"recent.mod"});
  EXPECT_EQ(titles(TrendPeriod::D30), (QStringList{"older.mod", "recent.mod"}));
  EXPECT_EQ(titles(std::nullopt), (QStringList{"older.mod", "recent.mod"}));
}

TEST(RecentPlay, EntriesBecomeTheQueueTheyStandFor) {
  // A fake disk: the album folder and files below, and what the library knows.
  const QString dir = QStringLiteral("/music/Album");
  TrackRecord nsf;
  nsf.id = QStringLiteral("t-nsf");
  nsf.filePath = QStringLiteral("/music/Game/game.nsf");
  nsf.formatExt = QStringLiteral("nsf");
  nsf.metaAlbum = QStringLiteral("Game");
  QList<TrackRecord> loose;
  // Listed out of order on purpose of the check below, which expects the queue sorted by path.
  for (const char* f : {"b.mod", "c.mod", "a.mod"}) {
    TrackRecord t;
    t.id = QString::fromLatin1(f);
    t.filePath = dir + QLatin1Char('/') + QLatin1String(f);
    t.metaAlbum = QStringLiteral("Album");
    t.albumId = QStringLiteral("album-1");
    loose << t;
  }
  // Several of these callbacks refer to nsf, loose and dir by reference, so those must outlive
  // each call to resolveRecentTap.
  RecentPlayServices s;
  s.albumTracks = [&](QString album, std::optional<QString>,
                      QString) -> QCoro::Task<QList<TrackRecord>> {
    if (album == QLatin1String("Game")) co_return QList<TrackRecord>{nsf};
    if (album == QLatin1String("Album")) co_return loose;
    co_return {};
  };
  s.fileTracks = [&](QString path) -> QCoro::Task<QList<TrackRecord>> {
    co_return path == nsf.filePath ? QList<TrackRecord>{nsf} : QList<TrackRecord>{};
  };
  s.albumMaterialised = [](QString) -> QCoro::Task<bool> { co_return false; };
  // With no count here and no m3u entries below, the 12 subsongs of game.nsf can come only from
  // probeCount.
  s.catalogueSubsongCount = [](QString) -> QCoro::Task<std::optional<qint64>> {
    co_return std::nullopt;
  };
  s.catalogueAlbum = [](QString album) -> QCoro::Task<QList<SearchResult>> {
    if (album == QLatin1String("Remote")) co_return QList<SearchResult>{titledSong("r1"), titledSong("r2")};
    co_return {};
  };
  s.uadePlayable = [](QString) -> QCoro::Task<QList<QPair<qint64, qint64>>> { co_return {}; };
  // Paths under /gone do not exist, which drives the catalogue and single cases further down.
  s.exists = [&](QString path) -> QCoro::Task<bool> {
    co_return path == nsf.filePath || path.startsWith(dir);
  };
  s.m3uEntries = [](QString) -> QCoro::Task<QList<SubsongInfo>> { co_return {}; };
  s.probeCount = [&](QString path) -> QCoro::Task<int> { co_return path == nsf.filePath ? 12 : 1; };
  s.subsongIndices = [](QString, int count) -> QCoro::Task<QList<int>> {
    QList<int> out;
    for (int i = 0; i < count; ++i) out << i;
    co_return out;
  };
  // Five files against the three the library knows: d.mod and sub/e.mod have no row and must be
  // added from the disk listing.
  s.audioFilesBelow = [&](QString) -> QCoro::Task<QStringList> {
    co_return QStringList{dir + "/a.mod", dir + "/b.mod", dir + "/c.mod", dir + "/d.mod",
                          dir + "/sub/e.mod"};
  };
  s.expandModules = [](QList<TrackRecord> rows) -> QCoro::Task<QList<TrackRecord>> {
    co_return rows;
  };

  RecentEntry album;
  album.isAlbum = true;
  album.albumName = QStringLiteral("Game");
  album.filePath = nsf.filePath;
  RecentPlan plan = run(resolveRecentTap(album, s));
  ASSERT_EQ(plan.kind, RecentPlan::Kind::Local);
  // Checked with ASSERT because the lines below index into the list.
  ASSERT_EQ(plan.local.size(), 12);
  EXPECT_EQ(plan.local[0].id, QStringLiteral("t-nsf")) << "the known row of subsong 0";
  // Index 11 is the twelfth subsong: positions count from 0 but titles from 1, after the file's
  // base name.
  EXPECT_EQ(plan.local[11].title, QStringLiteral("game (12)"));

  album.albumName = QStringLiteral("Album");
  album.albumId = QStringLiteral("album-1");
  album.filePath = dir + QStringLiteral("/b.mod");
  plan = run(resolveRecentTap(album, s));
  QStringList paths;
  // Cuts off the 12 characters of the folder and the slash after it, so "sub/e.mod" keeps its
  // subfolder.
  for (const TrackRecord& t : plan.local) paths << t.filePath.mid(dir.size() + 1);
  EXPECT_EQ(paths, (QStringList{"a.mod", "b.mod", "c.mod", "d.mod", "sub/e.mod"}));
  EXPECT_EQ(plan.local[0].id, QStringLiteral("a.mod")) << "known files keep their rows";

  album.albumName = QStringLiteral("Remote");
  // The entry is reused from the case before, so the old album id has to go or it would still
  // point to "album-1".
  album.albumId.reset();
  album.filePath = QStringLiteral("/gone/x.mod");
  plan = run(resolveRecentTap(album, s));
  // Neither the file nor the library knows this album, which leaves the two rows of the catalogue.
  EXPECT_EQ(plan.kind, RecentPlan::Kind::Catalogue);
  EXPECT_EQ(plan.catalogue.size(), 2);

  RecentEntry single;
  single.key = QStringLiteral("k");
  single.label = QStringLiteral("Lost tune");
  single.filePath = QStringLiteral("/gone/lost.xm");
  single.subsongIdx = 2;
  plan = run(resolveRecentTap(single, s));
  // No file, no library row and no album: the entry itself becomes the plan, keeping its path and
  // subsong, with the format taken from the ending of "lost.xm".
  EXPECT_EQ(plan.kind, RecentPlan::Kind::Single);
  EXPECT_EQ(plan.single.filePath, single.filePath);
  EXPECT_EQ(plan.single.subsongIdx, 2);
  EXPECT_EQ(plan.single.formatExt, std::optional<QString>(QStringLiteral("xm")));

  // A track of a multi-song file starts at its own subsong.
  RecentEntry track;
  track.filePath = nsf.filePath;
  track.subsongIdx = 4;
  plan = run(resolveRecentTap(track, s));
  EXPECT_EQ(plan.local.size(), 12);
  // All 12 subsongs are queued and playback begins at index 4, so the songs before and after it
  // stay within reach.
  EXPECT_EQ(plan.start, std::optional<int>(4));
}
