// What the pattern view sends the engine and what its gestures change, and the piano's and
// note scope's range arithmetic.
#include <gtest/gtest.h>

#include "engine/fake_engine.h"
#include "persistence/user_settings.h"
#include "visualizers/pattern_view_logic.h"
#include "visualizers/view_gestures.h"

namespace {

struct Sent {
  int palette = -1, scroll = -1, volume = -1, smooth = -1, pinned = -1;
  float size = -1;
  int columns = -1;
};

class PatternViewTest : public ::testing::Test {
protected:
  void SetUp() override {
    s = UserSettings::instance();
    for (const char* k :
         {"vis.pattern_palette", "vis.pattern_scroll", "vis.pattern_volume", "vis.pattern_smooth",
          "vis.pattern_pinrow", "vis.pattern_size_f", "vis.pattern_columns"})
      s->removeValue(QString::fromLatin1(k), false);
    fake.quaven_patternviz_set_options = [this](int32_t p, int32_t sc, int32_t v, int32_t sm) {
      sent.palette = p, sent.scroll = sc, sent.volume = v, sent.smooth = sm;
    };
    fake.quaven_patternviz_set_pinned_row = [this](int32_t on) { sent.pinned = on; };
    fake.quaven_patternviz_set_layout = [this](float size, int32_t columns) {
      sent.size = size, sent.columns = columns;
    };
    fake.quaven_patternviz_set_xscroll = [this](float x) { xscroll = x; };
    audio = fake.bind();
  }
  UserSettings* s = nullptr;
  FakeEngine fake;
  std::unique_ptr<QuavenAudio> audio;
  Sent sent;
  float xscroll = -1;
};

}  // namespace

TEST_F(PatternViewTest, OptionsHeldBackByPaletteAndMissingPatternData) {
  const struct {
    const char* what;
    int palette;
    bool smooth, pinrow, supported;
    Sent want;
  } cases[] = {
      {"plain", 0, true, true, true, {0, 1, 1, 1, 1}},
      {"ProTracker pins the bar", 1, true, true, true, {1, 0, 1, 1, 1}},
      {"Visualiser: no scroll mode, no smooth, no pinned row",
       6,
       true,
       true,
       true,
       {6, 0, 1, 0, 0}},
      {"pinned row needs smooth scrolling", 0, false, true, true, {0, 1, 1, 0, 0}},
      {"song without pattern data", 0, true, true, false, {0, 0, 0, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    s->setPatternPalette(c.palette);
    s->setPatternScrollMode(1);
    s->setPatternShowVolume(true);
    s->setPatternSmoothScroll(c.smooth);
    s->setPatternPinnedRow(c.pinrow);
    pushPatternViz(*audio, patternVizPushFor(*s, c.supported));
    EXPECT_EQ(sent.palette, c.want.palette);
    EXPECT_EQ(sent.scroll, c.want.scroll);
    EXPECT_EQ(sent.volume, c.want.volume);
    EXPECT_EQ(sent.smooth, c.want.smooth);
    EXPECT_EQ(sent.pinned, c.want.pinned);
  }
  EXPECT_EQ(sent.columns, 0);
  EXPECT_FLOAT_EQ(sent.size, 1.0f);
}

TEST(PatternLookahead, FromRendererNeedOrTextureHeight) {
  EXPECT_DOUBLE_EQ(patternLookahead(3.2, 0), 3.7);
  EXPECT_DOUBLE_EQ(patternLookahead(9.0, 0), 8.0);
  EXPECT_DOUBLE_EQ(patternLookahead(std::nullopt, 640), 1.75);
  EXPECT_DOUBLE_EQ(patternLookahead(std::nullopt, 0), 1.28125);
  EXPECT_DOUBLE_EQ(patternLookahead(0.0, 640), 1.75);
}

TEST_F(PatternViewTest, DragWheelPinchAndKeys) {
  PatternGestures g(*audio, *s);
  // Vertical drag: 70 px a column-set step, halves away from zero, clamped to 0..2.
  const struct {
    qint64 start;
    double dy;
    qint64 want;
  } drags[] = {{0, 100, 1}, {0, 110, 2}, {0, -50, 0}, {2, -35, 1}, {1, 300, 2}};
  for (const auto& d : drags) {
    s->setPatternColumns(d.start);
    g.columnsDragStart();
    g.columnsDragUpdate(d.dy / 2);
    g.columnsDragUpdate(d.dy / 2);
    EXPECT_EQ(s->patternColumns(), d.want) << d.start << " " << d.dy;
  }
  // Pinch: from the size at its start, quantised, clamped; one finger changes nothing.
  const struct {
    double start, scale;
    int pointers;
    double want;
  } pinches[] = {{1.0, 1.5, 2, 1.5}, {1.8, 1.5, 2, 2.0}, {1.0, 0.01, 2, 0.15}, {1.0, 1.5, 1, 1.0}};
  for (const auto& p : pinches) {
    s->setPatternSize(p.start);
    g.pinchStart();
    g.pinchUpdate(p.scale, p.pointers);
    EXPECT_DOUBLE_EQ(s->patternSize(), p.want) << p.start << " x" << p.scale;
  }
  // Ctrl+wheel is the mouse's pinch: up grows the text, down shrinks it; keys too.
  s->setPatternSize(1.0);
  EXPECT_TRUE(g.wheel(QPoint(0, 120), {}, true, 1.0));
  EXPECT_GT(s->patternSize(), 1.0);
  g.wheel(QPoint(0, -240), {}, true, 1.0);
  EXPECT_LT(s->patternSize(), 1.0);
  s->setPatternSize(1.0);
  g.key(Qt::Key_Plus, 1.0);
  EXPECT_DOUBLE_EQ(s->patternSize(), 1.25);
  s->setPatternColumns(0);
  g.key(Qt::Key_Down, 1.0);
  EXPECT_EQ(s->patternColumns(), 1);
  // Horizontal scroll in device pixels, never below 0; dragging right goes towards channel 1.
  g.scrollBy(-100, 2.0);
  EXPECT_FLOAT_EQ(xscroll, 200.0f);
  g.scrollBy(150, 2.0);
  EXPECT_FLOAT_EQ(xscroll, 0.0f);
  EXPECT_TRUE(g.wheel(QPoint(0, -120), {}, false, 1.0));  // plain wheel down: to the right
  EXPECT_FLOAT_EQ(xscroll, 100.0f);
  g.key(Qt::Key_Left, 1.0);
  EXPECT_FLOAT_EQ(xscroll, 0.0f);
}

TEST(DragArbiter, WaitsNinetyMillisecondsAndGivesWayToASecondFinger) {
  using D = DragArbiter::Decision;
  DragArbiter a(DragArbiter::Axis::either, 18);
  a.pointerDown(0, {0, 0}, 0);
  EXPECT_EQ(a.move(50'000, {60, 0}, 1), D::undecided);  // too early, however far
  EXPECT_EQ(a.move(95'000, {60, 10}, 1), D::horizontal);
  a.pointerUp();
  a.pointerDown(0, {0, 0}, 0);
  EXPECT_EQ(a.move(100'000, {5, 30}, 1), D::vertical);
  a.pointerUp();
  a.pointerDown(0, {0, 0}, 0);
  a.pointerDown(40'000, {50, 50}, 1);  // a second finger within 90 ms: the pinch wins
  EXPECT_EQ(a.move(120'000, {80, 0}, 2), D::rejected);
  DragArbiter h(DragArbiter::Axis::horizontal, 6);
  h.pointerDown(0, {0, 0}, 0);
  EXPECT_EQ(h.move(100'000, {2, 40}, 1), D::undecided);  // a vertical move is not ours
}

TEST(RangeGestures, PianoKeyRange) {
  using piano_range::zoomAround;
  auto [lo, span] = zoomAround(20, 28, 0.5, wheelZoomFactor(400));  // wheel down widens
  EXPECT_DOUBLE_EQ(span, 56);
  EXPECT_DOUBLE_EQ(lo, 6);
  std::tie(lo, span) = zoomAround(0, 60, 0.5, wheelZoomFactor(400));
  EXPECT_DOUBLE_EQ(span, 75);
  std::tie(lo, span) = zoomAround(20, 10, 0.5, wheelZoomFactor(-400));
  EXPECT_DOUBLE_EQ(span, 7);
  std::tie(lo, span) = piano_range::clampView(70, 10);
  EXPECT_DOUBLE_EQ(lo, 65);
  std::tie(lo, span) = piano_range::pinch(10, 20, 0.5, 4.0, 0.5);  // would be 5 wide
  EXPECT_DOUBLE_EQ(span, 7);
  std::tie(lo, span) = zoomAround(10, 28, 0.25, dragZoomFactor(-150));  // 150 px up halves
  EXPECT_DOUBLE_EQ(span, 14);
  EXPECT_DOUBLE_EQ(lo, 10 + 28 * 0.25 - 0.25 * 14);
  std::tie(lo, span) = piano_range::pan(20, 28, 100, 400);  // dragging right: lower keys
  EXPECT_DOUBLE_EQ(lo, 13);
}

TEST(RangeGestures, NotePitchRange) {
  auto [lo, hi] = note_range::zoomAround(4.5, 12.5, 0.5, wheelZoomFactor(400));
  EXPECT_DOUBLE_EQ(hi - lo, 15);         // 16 clamped
  EXPECT_DOUBLE_EQ((lo + hi) / 2, 8.5);  // the pitch under the pointer stays
  std::tie(lo, hi) = note_range::zoomAround(4.5, 12.5, 0.5, wheelZoomFactor(-400));
  EXPECT_DOUBLE_EQ(hi - lo, 4);
  std::tie(lo, hi) = note_range::pan(4.5, 12.5, 300, 300);  // the full height: a whole width
  EXPECT_DOUBLE_EQ(lo, 12.5);
  std::tie(lo, hi) = note_range::pinch(4, 12, 0.0, 2.0, 0.0);  // on the top edge: hi stays
  EXPECT_DOUBLE_EQ(hi, 12);
  EXPECT_DOUBLE_EQ(lo, 8);
  std::tie(lo, hi) = note_range::pinch(4, 12, 1.0, 2.0, 1.0);  // on the bottom edge: lo stays
  EXPECT_DOUBLE_EQ(lo, 4);
  EXPECT_DOUBLE_EQ(wheelScrollDelta(QPoint(0, -120), {}), 100.0);
}
