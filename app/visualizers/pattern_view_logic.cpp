/*
 * Holds the rules that turn settings and input into engine options, apart from any widget.
 * patternVizPushFor resolves the settings into one value, which pushPatternViz sends on.
 * PatternGestures keeps the scroll offset and the starting values of a drag or pinch; scrolling
 * goes straight to the engine, while text size and column set are written to the settings.
 */
#include "visualizers/pattern_view_logic.h"

#include "engine/quaven_audio.h"
#include "persistence/user_settings.h"
#include "visualizers/pattern_palette.h"
#include "visualizers/view_gestures.h"

#include <Qt>

#include <algorithm>
#include <cmath>

// Without pattern data the scroll mode falls to 0 and volume bars are off, whatever the settings
// say. A pinned row also needs smooth scrolling.
PatternVizPush patternVizPushFor(const UserSettings& s, bool supported) {
  PatternVizPush p;
  p.palette = PatternPalette::clampIndex(s.patternPalette());
  const bool pins = PatternPalette::selectedPinsBar(p.palette);
  const bool noSmooth = PatternPalette::selectedForcesNoSmooth(p.palette);
  p.scrollMode = supported && !pins ? int(s.patternScrollMode()) : 0;
  p.volumeBars = supported && s.patternShowVolume();
  p.smooth = s.patternSmoothScroll() && !noSmooth;
  p.opaqueBg = s.patternOpaqueBg();
  p.pinnedRow = s.patternPinnedRow() && s.patternSmoothScroll() && !noSmooth;
  p.size = s.patternSize();
  p.columns = int(s.patternColumns());
  return p;
}

void pushPatternViz(QuavenAudio& audio, const PatternVizPush& p) {
  audio.vizWake();
  audio.setPatternVizOptions(p.palette, p.scrollMode, p.volumeBars, p.smooth);
  audio.setPatternVizOpaqueBg(p.opaqueBg);
  audio.setPatternVizPinnedRow(p.pinnedRow);
  audio.setPatternVizLayout(PatternVizSize(p.size), PatternVizColumns(p.columns));
}

// A known future gets half a second of margin. Otherwise the height gives an estimate, at 32 px a
// row and 16 rows a second: 400 px makes 12.5 rows and about 1.28 s.
double patternLookahead(std::optional<double> future, int textureHeightPx) {
  if (future && *future > 0) return std::clamp(*future + 0.5, 1.0, 8.0);
  const double h = textureHeightPx > 0 ? textureHeightPx : 400;
  const double rows = std::clamp(h / 32.0, 1.0, 200.0);
  return std::clamp(rows / 16.0 + 0.5, 1.0, 8.0);
}

// Rounding puts the first step at 35 px, half of 70.
int patternColumnSteps(double dy) { return int(std::round(dy / 70.0)); }

// Dragging right lowers the offset. At scale 2, a dx of -50 adds 100.
void PatternGestures::scrollBy(double dx, double scale) {
  xScroll_ = std::clamp(xScroll_ - dx * scale, 0.0, 100000.0);
  audio_.setPatternVizXScroll(xScroll_);
}

void PatternGestures::columnsDragStart() {
  dragBaseColumns_ = settings_.patternColumns();
  dragDy_ = 0;
}

// The target comes from the whole movement since the start, so small moves add up: from set 1, 80
// px down gives set 2.
void PatternGestures::columnsDragUpdate(double dy) {
  dragDy_ += dy;
  const qint64 target = std::clamp<qint64>(dragBaseColumns_ + patternColumnSteps(dragDy_), 0, 2);
  if (target != settings_.patternColumns()) settings_.setPatternColumns(target);
}

void PatternGestures::pinchStart() { pinchBase_ = settings_.patternSize(); }

// Ignores updates with fewer than two pointers, so a finger left behind cannot resize the text.
void PatternGestures::pinchUpdate(double scale, int pointers) {
  if (pointers < 2) return;
  setSize(pinchBase_ * std::clamp(scale, 0.05, 20.0));
}

// Compares after quantizing, so changes too small to reach another step write nothing.
void PatternGestures::setSize(double size) {
  const double q = UserSettings::quantizePatternSize(size);
  if (q != settings_.patternSize()) settings_.setPatternSize(q);
}

bool PatternGestures::wheel(QPoint angleDelta, QPoint pixelDelta, bool ctrl, double scale) {
  if (ctrl) {
    const double delta = wheelScrollDelta(angleDelta, pixelDelta);
    if (delta == 0) return false;
    // The scale is exponential: a delta of -600 doubles the size and 600 halves it, so equal turns
    // cancel out.
    setSize(settings_.patternSize() * std::pow(2.0, -delta / 600.0));
    return true;
  }
  // A horizontal wheel, or a vertical one, scrolls the channels (wheel down: to the right).
  const QPoint d = pixelDelta.isNull() ? angleDelta * 100 / 120 : pixelDelta;
  const int along = d.x() != 0 ? d.x() : d.y();
  if (along == 0) return false;
  scrollBy(double(along), scale);
  return true;
}

bool PatternGestures::key(int key, double scale) {
  switch (key) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
      setSize(settings_.patternSize() * 1.25);
      return true;
    case Qt::Key_Minus:
      setSize(settings_.patternSize() / 1.25);
      return true;
    case Qt::Key_Left:
      scrollBy(118.0, scale);
      return true;
    case Qt::Key_Right:
      scrollBy(-118.0, scale);
      return true;
    case Qt::Key_Up:
    case Qt::Key_Down: {
      const qint64 next =
          std::clamp<qint64>(settings_.patternColumns() + (key == Qt::Key_Down ? 1 : -1), 0, 2);
      if (next != settings_.patternColumns()) settings_.setPatternColumns(next);
      // The key counts as handled even when the set is already at its end.
      return true;
    }
    default:
      return false;
  }
}
