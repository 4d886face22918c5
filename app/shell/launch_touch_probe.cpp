/*
 * Turns a pointer press that stays down for kHoldMs into one callback with its position. The event
 * filter feeds presses and releases into a candidate and a single-shot timer. When the timer
 * fires, the candidate becomes the pending touch, and drain() hands it over once a listener is set
 * too, so touch and listener may come in either order.
 */
#include "shell/launch_touch_probe.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QTabletEvent>
#include <QTimer>
#include <QTouchEvent>
#include <QWindow>

LaunchTouchProbe::LaunchTouchProbe(QObject* parent) : QObject(parent) {}

LaunchTouchProbe::~LaunchTouchProbe() {
  // instance() is null once the application object is gone, and then there is no filter to remove.
  if (installed_ && QCoreApplication::instance())
    QCoreApplication::instance()->removeEventFilter(this);
}

void LaunchTouchProbe::install() {
  if (installed_ || !QCoreApplication::instance()) return;
  installed_ = true;
  active_ = true;
  QCoreApplication::instance()->installEventFilter(this);
}

bool LaunchTouchProbe::eventFilter(QObject* watched, QEvent* event) {
  // Widgets see the same events again after their window: the window's copy is the one.
  if (!active_ || !watched->isWindowType()) return false;
  auto* window = static_cast<QWindow*>(watched);
  // Event positions are logical; the ratio makes them physical: (100, 50) at 1.5 becomes (150,
  // 75).
  const qreal dpr = window->devicePixelRatio();
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::TabletPress:
      onPress(static_cast<QSinglePointEvent*>(event)->position() * dpr);
      break;
    case QEvent::TouchBegin: {
      const auto& points = static_cast<QTouchEvent*>(event)->points();
      if (!points.isEmpty()) onPress(points.first().position() * dpr);
      break;
    }
    case QEvent::MouseButtonRelease:
    case QEvent::TabletRelease:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
      onRelease();
      break;
    default:
      break;
  }
  return false;
}

void LaunchTouchProbe::onPress(QPointF physical) {
  // Until a release, a second finger or a mouse press synthesised from the touch neither moves the
  // candidate nor restarts the timer.
  if (candidate_) return;
  candidate_ = physical;
  if (!hold_) {
    hold_ = new QTimer(this);
    hold_->setSingleShot(true);
    connect(hold_, &QTimer::timeout, this, &LaunchTouchProbe::onHeld);
  }
  hold_->start(kHoldMs);
}

void LaunchTouchProbe::onRelease() {
  if (hold_) hold_->stop();
  candidate_.reset();
}

void LaunchTouchProbe::onHeld() {
  // The candidate stays, so further presses wait for a release first.
  pending_ = candidate_;
  drain();
}

void LaunchTouchProbe::drain() {
  if (!pending_ || !listener_) return;
  const QPointF position = *pending_;
  pending_.reset();
  // From here the filter ignores events. The queued call carries its own copies and is dropped if
  // the probe is destroyed first.
  active_ = false;
  // Never from inside the event filter: the listener may rebuild widgets.
  QTimer::singleShot(0, this, [listener = listener_, position] { listener(position); });
}

void LaunchTouchProbe::listen(Listener listener) {
  listener_ = std::move(listener);
  drain();
}

void LaunchTouchProbe::stop() {
  active_ = false;
  listener_ = nullptr;
  pending_.reset();
  if (hold_) hold_->stop();
  candidate_.reset();
}

void listenLaunchTouch(LaunchTouchProbe::Listener listener) {
  if (LaunchTouchProbe* probe = LaunchTouchProbe::instance()) probe->listen(std::move(listener));
}
void stopLaunchTouchProbe() {
  if (LaunchTouchProbe* probe = LaunchTouchProbe::instance()) probe->stop();
}
