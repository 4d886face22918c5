#pragma once
// Easing curves by their cubic control points, as the motion of the screens is described.

#include <QEasingCurve>

inline QEasingCurve cubicEasing(double x1, double y1, double x2, double y2) {
  QEasingCurve c(QEasingCurve::BezierSpline);
  c.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1.0, 1.0));
  return c;
}

inline QEasingCurve easeOutCubic() { return cubicEasing(0.215, 0.61, 0.355, 1.0); }
inline QEasingCurve easeInCurve() { return cubicEasing(0.42, 0.0, 1.0, 1.0); }
inline QEasingCurve easeOutCurve() { return cubicEasing(0.0, 0.0, 0.58, 1.0); }
inline QEasingCurve easeInOutCurve() { return cubicEasing(0.42, 0.0, 0.58, 1.0); }
