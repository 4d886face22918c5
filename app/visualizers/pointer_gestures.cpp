#include "visualizers/pointer_gestures.h"

#include <QDateTime>
#include <QTouchEvent>

#include <cmath>

namespace {
qint64 nowUs() { return QDateTime::currentMSecsSinceEpoch() * 1000; }
bool accepted(DragArbiter::Decision d) {
  return d == DragArbiter::Decision::horizontal || d == DragArbiter::Decision::vertical;
}
}  // namespace

void PointerGestures::press(QPointF pos) {
  last_ = pos;
  arbiter_.pointerDown(nowUs(), pos, 0);
}

void PointerGestures::move(QPointF pos) {
  const auto d = arbiter_.move(nowUs(), pos, 1);
  if (!accepted(d)) return;
  if (on_.drag) on_.drag(pos - last_, d);
  last_ = pos;
}

void PointerGestures::release() {
  arbiter_.pointerUp();
  if (on_.ended) on_.ended();
}

bool PointerGestures::touch(QTouchEvent* e) {
  const auto& pts = e->points();
  int down = 0;
  for (const auto& p : pts) down += p.state() != QEventPoint::Released;
  if (down >= 2) {
    const QPointF a = pts[0].position(), b = pts[1].position();
    const QPointF focal = (a + b) / 2;
    const double dist = std::max(1.0, std::hypot(a.x() - b.x(), a.y() - b.y()));
    if (!pinching_) {
      pinching_ = true;
      pinchStartDist_ = dist;
      arbiter_.pointerDown(nowUs(), a, 1);  // a second finger: the drag gives way
      if (on_.pinchStart) on_.pinchStart(focal);
    } else if (on_.pinchUpdate) {
      on_.pinchUpdate(dist / pinchStartDist_, focal, down);
    }
  } else if (down == 1 && !pinching_) {
    if (e->type() == QEvent::TouchBegin)
      press(pts[0].position());
    else
      move(pts[0].position());
  }
  pointers_ = down;
  if (down == 0) {
    pinching_ = false;
    release();
  }
  e->accept();
  return true;
}
