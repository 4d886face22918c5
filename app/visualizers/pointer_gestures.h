#pragma once
// PointerGestures: the pointer input the visualizer views share. A left-button drag or a
// one-finger drag becomes a drag along an axis once the DragArbiter accepts it (90 ms after
// the press, past the slop); two fingers become a pinch with its scale and focal point.
// The view hands it its mouse and touch events and acts on the callbacks. GUI thread.

#include "visualizers/view_gestures.h"

#include <QPointF>

#include <functional>

class QTouchEvent;

class PointerGestures {
public:
  struct Handlers {
    std::function<void(QPointF delta, DragArbiter::Decision axis)> drag;
    std::function<void(QPointF focal)> pinchStart;
    std::function<void(double scale, QPointF focal, int pointers)> pinchUpdate;
    std::function<void()> ended;  // every pointer is up
  };
  PointerGestures(DragArbiter::Axis axis, double slop, Handlers handlers)
      : arbiter_(axis, slop), on_(std::move(handlers)) {}

  void press(QPointF pos);
  void move(QPointF pos);
  void release();
  // Handles a touch event; answers true (touch events are always taken).
  bool touch(QTouchEvent* event);

private:
  DragArbiter arbiter_;
  Handlers on_;
  QPointF last_;
  int pointers_ = 0;
  bool pinching_ = false;
  double pinchStartDist_ = 1;
};
