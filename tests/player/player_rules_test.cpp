// The player surfaces' rules without a screen: when pulls, drags and swipes act, the
// queue's row geometry and reorder targets, and how times are written.

#include <gtest/gtest.h>

#include "player/outlined_viz_text.h"
#include "player/player_gestures.h"

namespace pg = playergestures;

TEST(PlayerGestures, PullStartsOnlyWhenFarSlowAndVerticalEnough) {
  struct Case {
    QPointF delta;
    qint64 ms;
    int pointers;
    bool starts;
  };
  const Case cases[] = {
      {{0, 18}, 120, 1, true},   {{0, 17}, 120, 1, false},  // 17 px stays
      {{0, 40}, 80, 1, false},                              // too soon after the press
      {{30, 20}, 200, 1, false},                            // more horizontal than vertical
      {{0, 40}, 200, 2, false},                             // a pinch
  };
  for (const Case& c : cases)
    EXPECT_EQ(pg::pullStarts(c.delta, c.ms, c.pointers), c.starts)
        << c.delta.x() << "," << c.delta.y();
  EXPECT_TRUE(pg::pullCloses(0.74));
  EXPECT_FALSE(pg::pullCloses(0.75));
  EXPECT_DOUBLE_EQ(pg::pullValue(200, 800), 0.75);
  EXPECT_DOUBLE_EQ(pg::pullValue(-50, 800), 1.0);
}

TEST(PlayerGestures, SwipesOfBothSurfacesActOnlyPastTheirThresholds) {
  using S = pg::Skip;
  // The player: distance 48 and speed 250 both needed.
  EXPECT_EQ(pg::playerSwipe(-47, -900, false, true, true), S::None);
  EXPECT_EQ(pg::playerSwipe(-80, -249, false, true, true), S::None);
  EXPECT_EQ(pg::playerSwipe(-80, -300, false, true, true), S::Next);
  EXPECT_EQ(pg::playerSwipe(-80, -300, false, false, true), S::None);  // last entry
  EXPECT_EQ(pg::playerSwipe(80, 300, false, true, true), S::Previous);
  EXPECT_EQ(pg::playerSwipe(80, 300, true, true, true), S::None);  // the pull has it
  // The mini player: either a fast flick or a long drag.
  EXPECT_EQ(pg::miniSwipe(-20, -400, true, true), S::Next);
  EXPECT_EQ(pg::miniSwipe(-60, 0, true, true), S::Next);
  EXPECT_EQ(pg::miniSwipe(-40, -100, true, true), S::None);
  EXPECT_EQ(pg::miniSwipe(60, 0, true, false), S::None);
  // Its upward pull: velocity first, else past a quarter.
  EXPECT_TRUE(pg::miniDragOpens(0, 0.26));
  EXPECT_FALSE(pg::miniDragOpens(0, 0.25));
  EXPECT_TRUE(pg::miniDragOpens(-301, 0.0));
  EXPECT_FALSE(pg::miniDragOpens(300, 0.9));
}

TEST(PlayerGestures, TimesAndTotals) {
  EXPECT_EQ(pg::playerTime(185.9), "03:05");
  EXPECT_EQ(pg::playerTime(7500), "125:00");
  EXPECT_EQ(pg::playerTotal(0, true), "∞");
  EXPECT_EQ(pg::playerTotal(0, false), "--:--");
  EXPECT_EQ(pg::playerTotal(65, true), "∞ (01:05)");
  EXPECT_EQ(pg::compactTime(0), "0:00");
  EXPECT_EQ(pg::compactTime(65.4), "1:05");
  EXPECT_EQ(pg::compactTime(3725), "1:02:05");
  EXPECT_EQ(pg::compactTotal(200, true), "∞ (3:20)");
  EXPECT_EQ(pg::compactTotal(-1, false), "--:--");
}

TEST(QueueRows, ScrollTargetsCoverRectsAndReorderTargets) {
  EXPECT_EQ(pg::rowScrollTarget(12, 20, 300), 300.0);  // not 720
  EXPECT_EQ(pg::rowScrollTarget(2, 20, 300), 120.0);
  EXPECT_FALSE(pg::rowScrollTarget(-1, 20, 300));
  EXPECT_FALSE(pg::rowScrollTarget(20, 20, 300));
  // A visible row's cover, and the edge points of rows scrolled out of view.
  EXPECT_EQ(pg::coverRect(1, 0, 400), QRectF(QPointF(38, 72), QPointF(78, 112)));
  EXPECT_EQ(pg::coverRect(0, 100, 400), QRectF(58, 0, 0, 0));
  EXPECT_EQ(pg::coverRect(10, 0, 400), QRectF(58, 400, 0, 0));
  // Dropped below itself a row lands one place earlier than the list's drop position; a
  // drop on its own place or right under it moves nothing; the end of the list is allowed.
  struct Case {
    int from, dropped;
    std::optional<int> to;
  };
  const Case cases[] = {{0, 3, 2}, {3, 0, 0},  {1, 1, std::nullopt}, {1, 2, std::nullopt},
                        {0, 5, 4}, {0, 99, 4}, {7, 0, std::nullopt}};
  for (const Case& c : cases)
    EXPECT_EQ(pg::reorderTarget(c.from, c.dropped, 5), c.to) << c.from << "→" << c.dropped;
}

TEST(OutlinedVizText, LinesBreakAtWordsUpToTheLimitAndTheLastOneIsElided) {
  const QFont base;
  struct Case {
    const char* text;
    int maxLines;
    double width;
    int lines;
    bool elided;
  };
  const Case cases[] = {
      {"", 2, 200, 0, false},
      {"Short", 2, 400, 1, false},
      {"one two three four five six seven eight nine ten", 2, 80, 2, true},
      {"one two three four five six seven eight nine ten", 1, 80, 1, true},
      {"one two three four five six seven eight nine ten", 9, 2000, 1, false},
  };
  for (const Case& c : cases) {
    const OutlinedVizText t{QString::fromUtf8(c.text), 13.5, QFont::DemiBold, 1.0, c.maxLines,
                            Qt::AlignHCenter};
    const QStringList lines = t.lines(base, c.width);
    ASSERT_EQ(lines.size(), c.lines) << c.text << " / " << c.maxLines;
    if (!lines.isEmpty()) {
      EXPECT_EQ(lines.last().endsWith(QChar(0x2026)), c.elided) << lines.last().toStdString();
    }
  }
  EXPECT_DOUBLE_EQ((OutlinedVizText{QStringLiteral("x"), 12}.lineHeight()), 15.0);
}
