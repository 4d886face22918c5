// The statistics' periods in local time, the filled timeline, the bar chart's geometry and
// the figures' texts.
#include <QTimeZone>
#include <gtest/gtest.h>
#include <time.h>

#include "screens/stats_period.h"

// Periods are local: the tests run in a zone with a summer time change.
class StatsPeriodTest : public ::testing::Test {
protected:
  void SetUp() override {
    oldTz_ = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    tzset();
  }
  void TearDown() override {
    if (oldTz_.isEmpty())
      qunsetenv("TZ");
    else
      qputenv("TZ", oldTz_);
    tzset();
  }
  static qint64 local(int y, int m, int d, int h = 0) {
    return QDateTime(QDate(y, m, d), QTime(h, 0)).toSecsSinceEpoch();
  }

private:
  QByteArray oldTz_;
};

namespace {

QList<StatsPoint> points(std::initializer_list<std::pair<const char*, qint64>> list) {
  QList<StatsPoint> out;
  for (const auto& [label, plays] : list) out.append({QString::fromLatin1(label), plays});
  return out;
}

}  // namespace

TEST_F(StatsPeriodTest, PeriodBoundsAreLocalCalendarBoundaries) {
  const QDateTime now(QDate(2024, 3, 31), QTime(15, 30, 20, 900));
  struct Case {
    StatsPeriod p;
    QString key;
    std::optional<qint64> from, to;
    bool monthly;
  };
  const QList<Case> cases = {
      {StatsPeriod::days(7, now), "d7", now.toSecsSinceEpoch() - 7 * 86400, {}, false},
      {StatsPeriod::days(92, now), "d92", now.toSecsSinceEpoch() - 92 * 86400, {}, false},
      {StatsPeriod::days(93, now), "d93", now.toSecsSinceEpoch() - 93 * 86400, {}, true},
      {StatsPeriod::thisYear(now), "year", local(2024, 1, 1), {}, true},
      {StatsPeriod::allTime(), "all", {}, {}, true},
      {StatsPeriod::month("2024-02"), "m2024-02", local(2024, 2, 1), local(2024, 3, 1), false},
      {StatsPeriod::month("2023-12"), "m2023-12", local(2023, 12, 1), local(2024, 1, 1), false},
      {StatsPeriod::year("2023"), "y2023", local(2023, 1, 1), local(2024, 1, 1), true},
      // The day the clocks go forward has 23 hours.
      {StatsPeriod::day("2024-03-31"), "D2024-03-31", local(2024, 3, 31), local(2024, 4, 1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key.toStdString());
    EXPECT_EQ(c.p.key, c.key);
    EXPECT_EQ(c.p.from, c.from);
    EXPECT_EQ(c.p.to, c.to);
    EXPECT_EQ(c.p.monthly, c.monthly);
  }
  EXPECT_EQ(*StatsPeriod::day("2024-03-31").to - *StatsPeriod::day("2024-03-31").from, 23 * 3600);
  EXPECT_EQ(StatsPeriod::month("2024-02").barLabel(), QStringLiteral("2024-02"));
  EXPECT_TRUE(StatsPeriod::days(30, now).isPreset());
  EXPECT_FALSE(StatsPeriod::year("2023").isPreset());
  // The window handed to the queries is the same instants.
  const auto w = StatsPeriod::month("2024-02").window();
  EXPECT_EQ(w.from->toSecsSinceEpoch(), local(2024, 2, 1));
  EXPECT_EQ(w.to->toSecsSinceEpoch(), local(2024, 3, 1));
  EXPECT_FALSE(StatsPeriod::allTime().window().from.has_value());
}

TEST_F(StatsPeriodTest, TimelineFillsEveryBucketOfThePeriod) {
  const QDateTime now(QDate(2024, 3, 31), QTime(12, 0));
  // Daily, from the period's start to now, gaps as zero.
  const QList<StatsPoint> daily =
      filledTimeline(points({{"2024-03-26", 2}, {"2024-03-29", 5}}), StatsPeriod::days(7, now), now);
  EXPECT_EQ(daily, points({{"2024-03-24", 0},
                           {"2024-03-25", 0},
                           {"2024-03-26", 2},
                           {"2024-03-27", 0},
                           {"2024-03-28", 0},
                           {"2024-03-29", 5},
                           {"2024-03-30", 0},
                           {"2024-03-31", 0}}));
  // A month ends the day before its end; a year by month, every month.
  EXPECT_EQ(filledTimeline(points({{"2024-02-10", 1}}), StatsPeriod::month("2024-02"), now).size(),
            29);
  const QList<StatsPoint> year =
      filledTimeline(points({{"2023-11", 4}}), StatsPeriod::year("2023"), now);
  ASSERT_EQ(year.size(), 12);
  EXPECT_EQ(year.first(), (StatsPoint{"2023-01", 0}));
  EXPECT_EQ(year.at(10), (StatsPoint{"2023-11", 4}));
  // All time starts at the first month with plays; never more than 240 bars.
  const QList<StatsPoint> all =
      filledTimeline(points({{"2000-01", 1}, {"2024-03", 1}}), StatsPeriod::allTime(), now);
  EXPECT_EQ(all.size(), kMaxTimelineBars);
  EXPECT_EQ(all.first().period, QStringLiteral("2000-01"));
  const QList<StatsPoint> longDaily =
      filledTimeline(points({{"2023-01-01", 1}}), StatsPeriod::day("2023-01-01"), now);
  EXPECT_EQ(longDaily, points({{"2023-01-01", 1}}));
  EXPECT_TRUE(filledTimeline({}, StatsPeriod::days(30, now), now).isEmpty());
}

TEST(StatsChart, BarGeometry) {
  // One point: one bar across the whole width.
  const QList<StatsBar> one = statsBarGeometry(points({{"2024-01", 3}}), QSizeF(300, 96));
  ASSERT_EQ(one.size(), 1);
  EXPECT_EQ(one[0].track, QRectF(1, 0, 298, 96));
  EXPECT_EQ(one[0].bar, std::optional(QRectF(1, 0, 298, 96)));
  // A peak of zero draws nothing; a zero bar keeps its track only.
  EXPECT_TRUE(statsBarGeometry(points({{"a", 0}, {"b", 0}}), QSizeF(300, 96)).isEmpty());
  const QList<StatsBar> two = statsBarGeometry(points({{"a", 4}, {"b", 0}}), QSizeF(100, 96));
  EXPECT_FALSE(two[1].bar.has_value());
  EXPECT_EQ(two[1].track, QRectF(51, 0, 48, 96));
  // Heights follow plays against the peak, from the bottom.
  const QList<StatsBar> half = statsBarGeometry(points({{"a", 4}, {"b", 2}}), QSizeF(100, 96));
  EXPECT_EQ(half[1].bar, std::optional(QRectF(51, 48, 48, 48)));
  // 200 points on 300: no gap, bars one pixel wide; narrower slots keep 1.
  const QList<StatsBar> dense =
      statsBarGeometry(QList<StatsPoint>(200, StatsPoint{"x", 1}), QSizeF(300, 96));
  EXPECT_EQ(dense[10].track, QRectF(15, 0, 1, 96));
  const QList<StatsBar> medium =
      statsBarGeometry(QList<StatsPoint>(60, StatsPoint{"x", 1}), QSizeF(300, 96));
  EXPECT_EQ(medium[0].track.width(), 4);  // slot 5, gap 1
  const QList<StatsBar> crowded =
      statsBarGeometry(QList<StatsPoint>(240, StatsPoint{"x", 1}), QSizeF(200, 96));
  EXPECT_EQ(crowded[0].track.width(), 1);
  // Taps pick floor(x / width × count), clamped.
  EXPECT_EQ(statsBarAt(0, 300, 200), 0);
  EXPECT_EQ(statsBarAt(151, 300, 2), 1);
  EXPECT_EQ(statsBarAt(300, 300, 2), 1);
  EXPECT_EQ(statsBarAt(-5, 300, 2), 0);
}

TEST(StatsTexts, ListeningTimeAndSizes) {
  const QList<std::pair<qint64, QString>> listen = {{59999, "\u2014"},
                                                    {60000, "1 min"},
                                                    {3599999, "59 min"},
                                                    {3600000, "1 h 00"},
                                                    {3900000, "1 h 05"},
                                                    {359999999, "99 h 59"},
                                                    {360000000, "100 h"}};
  for (const auto& [ms, text] : listen) EXPECT_EQ(formatListenTime(ms), text) << ms;
  const QList<std::pair<qint64, QString>> sizes = {{1023, "1023 B"},
                                                   {1024, "1 KB"},
                                                   {1048575, "1024 KB"},
                                                   {1048576, "1.0 MB"},
                                                   {1073741824, "1.00 GB"}};
  for (const auto& [n, text] : sizes) EXPECT_EQ(formatStatsBytes(n), text) << n;
  EXPECT_EQ(statsShortLabel("2024-03-05", false), QStringLiteral("05/03"));
  EXPECT_EQ(statsShortLabel("2024-03", true), QStringLiteral("Mar 24"));
  EXPECT_EQ(statsMonthLabel("2024-03"), QStringLiteral("March 2024"));
}
