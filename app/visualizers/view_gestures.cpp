/*
 * Turns wheel, drag and pinch input into scroll distances and new view ranges. DragArbiter is a
 * small state machine: pointerDown() arms it, move() settles on a decision and pointerUp() resets
 * it. The range functions keep no state; the pinch ones compute from the range at the gesture's
 * start.
 */
#include "visualizers/view_gestures.h"

#include <QPoint>

#include <algorithm>
#include <cmath>

double wheelScrollDelta(QPoint angleDelta, QPoint pixelDelta) {
  // Pixel deltas win when present; otherwise 120 angle units make one notch, so +120 gives -100.
  if (!pixelDelta.isNull()) return -double(pixelDelta.y());
  return -double(angleDelta.y()) / 120.0 * 100.0;
}

void DragArbiter::pointerDown(qint64 timeUs, QPointF pos, int pointersAlreadyDown) {
  if (pointersAlreadyDown >= 1) {
    decision_ = Decision::rejected;
    tracking_ = false;
    return;
  }
  decision_ = Decision::undecided;
  tracking_ = true;
  downUs_ = timeUs;
  downPos_ = pos;
}

DragArbiter::Decision DragArbiter::move(qint64 timeUs, QPointF pos, int pointersDown) {
  // A decision holds until the next pointerDown() or pointerUp().
  if (decision_ != Decision::undecided) return decision_;
  if (!tracking_) return decision_;
  if (pointersDown > 1) {
    decision_ = Decision::rejected;
    return decision_;
  }
  if (timeUs - downUs_ < kDelayUs) return decision_;
  const QPointF d = pos - downPos_;
  const double ax = std::abs(d.x()), ay = std::abs(d.y());
  // Both comparisons are strict, so an exact diagonal stays undecided.
  const bool h = ax > slop_ && ax > ay;
  const bool v = ay > slop_ && ay > ax;
  // Movement along the unwanted axis leaves the drag undecided, not rejected.
  if (h && axis_ != Axis::vertical) decision_ = Decision::horizontal;
  if (v && axis_ != Axis::horizontal) decision_ = Decision::vertical;
  return decision_;
}

void DragArbiter::pointerUp() {
  tracking_ = false;
  decision_ = Decision::undecided;
}

namespace piano_range {

std::pair<double, double> clampView(double lo, double span) {
  // The span is limited first because lo's upper bound depends on it: lo 70 with span 20 becomes
  // 55.
  span = std::clamp(span, kMinSpan, kKeys);
  lo = std::clamp(lo, 0.0, kKeys - span);
  return {lo, span};
}

std::pair<double, double> zoomAround(double lo, double span, double fx, double f) {
  const double ns = std::clamp(span / f, kMinSpan, kKeys);
  // With lo 20, span 40, fx 0.5 and f 2, the new span is 20 and lo 30, so key 40 stays in the
  // middle.
  return clampView(lo + span * fx - fx * ns, ns);
}

std::pair<double, double> pan(double lo, double span, double dx, double width) {
  return clampView(lo - (dx / std::max(width, 1.0)) * span, span);
}

std::pair<double, double> pinch(double startLo, double startSpan, double startFx, double scale,
                                double focalFx) {
  const double ns = std::clamp(startSpan / std::clamp(scale, 0.05, 20.0), kMinSpan, kKeys);
  return clampView(startLo + startFx * startSpan - focalFx * ns, ns);
}

}  // namespace piano_range

namespace note_range {

std::pair<double, double> zoomAround(double lo, double hi, double fy, double f) {
  const double r = hi - lo;
  const double w = std::clamp(r / f, 0.5, 15.0);
  // Measured down from hi: 0..10 with fy 0.25 and f 2 becomes 3.75..8.75, keeping 7.5 in place.
  const double nhi = hi - r * fy + fy * w;
  return {nhi - w, nhi};
}

std::pair<double, double> pan(double lo, double hi, double dy, double height) {
  const double d = dy / std::max(height, 1.0) * (hi - lo);
  return {lo + d, hi + d};
}

std::pair<double, double> pinch(double startLo, double startHi, double startFy, double scale,
                                double focalFy) {
  const double r = startHi - startLo;
  const double w = std::clamp(r / std::clamp(scale, 0.05, 20.0), 0.5, 15.0);
  const double nhi = startHi - startFy * r + focalFy * w;
  return {nhi - w, nhi};
}

}  // namespace note_range

// A delta of 400 gives 0.5, which doubles the visible range.
double wheelZoomFactor(double delta) { return std::pow(2.0, -delta / 400.0); }
double dragZoomFactor(double dyFromStart) { return std::pow(2.0, -dyFromStart / 150.0); }
