#pragma once
// The arithmetic behind the visualizers' gestures, without widgets: which drag a pointer
// becomes, the piano's key range and the note scope's pitch range under wheel, right-button
// drag, pan and pinch, and the wheel's step. Plain functions and a small value class; any
// thread.

#include <QPointF>

#include <utility>

// Scroll distance in logical pixels for a wheel event, positive when scrolling down (a
// notch counts 100 px, a trackpad its own pixels).
double wheelScrollDelta(QPoint angleDelta, QPoint pixelDelta);

// Decides whether a single pointer's movement is a drag along an axis. A second pointer
// makes it a pinch (rejected); a drag is accepted only 90 ms after the pointer went down and
// once its movement passes the slop along the axis that dominates.
class DragArbiter {
public:
  enum class Axis { horizontal, vertical, either };
  enum class Decision { undecided, horizontal, vertical, rejected };

  DragArbiter(Axis axis, double slop) : axis_(axis), slop_(slop) {}
  // pointersAlreadyDown: pointers down before this one.
  void pointerDown(qint64 timeUs, QPointF pos, int pointersAlreadyDown);
  Decision move(qint64 timeUs, QPointF pos, int pointersDown);
  void pointerUp();
  Decision decision() const { return decision_; }

  static constexpr qint64 kDelayUs = 90'000;

private:
  Axis axis_;
  double slop_;
  qint64 downUs_ = 0;
  QPointF downPos_;
  bool tracking_ = false;
  Decision decision_ = Decision::undecided;
};

namespace piano_range {
inline constexpr double kKeys = 75.0;
inline constexpr double kMinSpan = 7.0;
// (lo, span) with span in 7..75 and lo in 0..75 - span.
std::pair<double, double> clampView(double lo, double span);
// Zooms by f keeping the key under fraction fx of the width in place (clamped).
std::pair<double, double> zoomAround(double lo, double span, double fx, double f);
std::pair<double, double> pan(double lo, double span, double dx, double width);
std::pair<double, double> pinch(double startLo, double startSpan, double startFx, double scale,
                                double focalFx);
}  // namespace piano_range

namespace note_range {
// (lo, hi) zoomed by f around fraction fy from the top; width kept in 0.5..15.
std::pair<double, double> zoomAround(double lo, double hi, double fy, double f);
std::pair<double, double> pan(double lo, double hi, double dy, double height);
std::pair<double, double> pinch(double startLo, double startHi, double startFy, double scale,
                                double focalFy);
}  // namespace note_range

// f for a wheel delta (2^(-delta/400)) and for a right-button drag (2^(-dy/150)).
double wheelZoomFactor(double delta);
double dragZoomFactor(double dyFromStart);
