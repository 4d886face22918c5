/*
 * Translates mouse, wheel, key and touch events into the range operations a derived view
 * implements. Left-button drags and touches go through pointer_, which calls back into panBy() and
 * the pinch functions, while the right-button zoom is tracked here in mouseZoom_ and zoomStartY_.
 * Input alone does not set manual_: that takes enterManual() or initManual(), and resetAuto()
 * clears it.
 */
#include "visualizers/range_effect_view.h"

#include "visualizers/auto_range_button.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QTouchEvent>
#include <QWheelEvent>

RangeEffectView::RangeEffectView(QuavenAudio& audio, QWidget* parent, VizFrameReader reader,
                                 DragArbiter::Axis axis)
    : EngineEffectView(audio, parent, std::move(reader)),
      autoBtn_(new AutoRangeButton(this)),
      pointer_(
          axis, 6.0,
          {.drag = [this](QPointF d, DragArbiter::Decision) { panBy(d); },
           .pinchStart = [this](QPointF focal) { pinchStart(focal); },
           .pinchUpdate = [this](double scale, QPointF focal, int) { pinchUpdate(scale, focal); },
           .ended = [this] { mouseZoom_ = false; }}) {
  setMouseTracking(true);
  setAttribute(Qt::WA_AcceptTouchEvents);
  setFocusPolicy(Qt::StrongFocus);
  autoBtn_->move(8, 48);
  connect(autoBtn_, &AutoRangeButton::clicked, this, &RangeEffectView::resetAuto);
}

void RangeEffectView::initManual(bool engineManual) {
  if (!engineManual) return;
  manual_ = true;
  // The zero timer defers poke() to the event loop, so it does not run in the middle of
  // construction when a derived constructor calls this.
  QTimer::singleShot(0, this, [this] { autoBtn_->poke(); });
}

void RangeEffectView::enterManual() {
  manual_ = true;
  autoBtn_->poke();
}

void RangeEffectView::resetAuto() {
  setEngineAuto();
  manual_ = false;
  autoBtn_->hideNow();
}

void RangeEffectView::resizeEvent(QResizeEvent* e) {
  EngineEffectView::resizeEvent(e);
  autoBtn_->resize(autoBtn_->sizeHint());
  autoBtn_->raise();
}

void RangeEffectView::mousePressEvent(QMouseEvent* e) {
  if (manual_) autoBtn_->poke();
  if (!gesturesEnabled()) return;
  const QPointF pos = e->position();
  if (e->button() == Qt::RightButton) {
    mouseZoom_ = true;
    zoomStartY_ = pos.y();
    zoomDragStart(pos);
    return;
  }
  if (e->button() == Qt::LeftButton) pointer_.press(pos);
}

void RangeEffectView::mouseMoveEvent(QMouseEvent* e) {
  const QPointF pos = e->position();
  if (manual_) autoBtn_->poke();
  if (!gesturesEnabled()) return;
  if (mouseZoom_) {
    // Mouse tracking also delivers moves with no button held, so without this test a zoom whose
    // release was missed would go on while the pointer hovers.
    if (!(e->buttons() & Qt::RightButton)) {
      mouseZoom_ = false;
      return;
    }
    // The factor comes from the whole distance since the press, not since the last move, so
    // zoomDrag() must apply it to the range as it was at zoomDragStart().
    zoomDrag(dragZoomFactor(pos.y() - zoomStartY_));
    return;
  }
  if (e->buttons() & Qt::LeftButton) pointer_.move(pos);
}

void RangeEffectView::mouseReleaseEvent(QMouseEvent*) { pointer_.release(); }

void RangeEffectView::wheelEvent(QWheelEvent* e) {
  if (!gesturesEnabled()) return;
  const double delta = wheelScrollDelta(e->angleDelta(), e->pixelDelta());
  if (delta == 0) return;
  zoomAt(e->position(), wheelZoomFactor(delta));
  e->accept();
}

void RangeEffectView::keyPressEvent(QKeyEvent* e) {
  if (!gesturesEnabled()) {
    EngineEffectView::keyPressEvent(e);
    return;
  }
  const QPointF centre(width() / 2.0, height() / 2.0);
  switch (e->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
      // 1.25 and 0.8 are reciprocals, so one step in and one step out cancel.
      zoomAt(centre, 1.25);
      break;
    case Qt::Key_Minus:
      zoomAt(centre, 0.8);
      break;
    case Qt::Key_Left:
      // The sign is that of a drag: in a view 800 px wide, Left pans by +80, like dragging the
      // content 80 px to the right.
      panBy(QPointF(width() / 10.0, 0));
      break;
    case Qt::Key_Right:
      panBy(QPointF(-width() / 10.0, 0));
      break;
    case Qt::Key_Up:
      panBy(QPointF(0, height() / 10.0));
      break;
    case Qt::Key_Down:
      panBy(QPointF(0, -height() / 10.0));
      break;
    case Qt::Key_Home:
      resetAuto();
      break;
    default:
      EngineEffectView::keyPressEvent(e);
      return;
  }
  e->accept();
}

bool RangeEffectView::event(QEvent* e) {
  switch (e->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
      if (manual_) autoBtn_->poke();
      // Reported as handled even with gestures off, so the touch does not go on to the base class.
      if (!gesturesEnabled()) return true;
      return pointer_.touch(static_cast<QTouchEvent*>(e));
    }
    default:
      return EngineEffectView::event(e);
  }
}
