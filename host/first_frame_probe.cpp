/*
 * Prints monotonic timestamps for start-up timing and quits once a matching widget has painted.
 * The probe hangs on the application object as an event filter, so it sees GUI thread events
 * before their receivers do. The filter returns false on every path, which leaves delivery
 * unchanged.
 */
#include "first_frame_probe.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <ctime>

FirstFrameProbe::FirstFrameProbe(const char* widgetClass, QObject* parent)
    : QObject(parent), widgetClass_(widgetClass) {}

void FirstFrameProbe::noteMainEntered() {
  if (qEnvironmentVariableIsEmpty(kEnvironmentVariable)) return;
  std::fprintf(stderr, "[host] main monotonic_ns=%lld\n", static_cast<long long>(monotonicNs()));
}

bool FirstFrameProbe::installIfRequested(const char* widgetClass) {
  auto* app = QCoreApplication::instance();
  if (!app || qEnvironmentVariableIsEmpty(kEnvironmentVariable)) return false;
  app->installEventFilter(new FirstFrameProbe(widgetClass, app));
  return true;
}

qint64 FirstFrameProbe::monotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

bool FirstFrameProbe::eventFilter(QObject* watched, QEvent* event) {
  if (seen_ || event->type() != QEvent::Paint || !watched->isWidgetType()) return false;
  for (auto* w = static_cast<QWidget*>(watched); w; w = w->parentWidget()) {
    // inherits() compares meta-object class names, so subclasses match too.
    if (!w->inherits(widgetClass_)) continue;
    // Set before the timer fires, so paints that come in between do not queue a second print and
    // quit.
    seen_ = true;
    // Queued behind the paint, so the whole frame has been drawn and flushed.
    QTimer::singleShot(0, this, [] {
      std::fprintf(stderr, "[host] first frame monotonic_ns=%lld\n",
                   static_cast<long long>(monotonicNs()));
      std::fflush(stderr);
      QCoreApplication::quit();
    });
    break;
  }
  return false;
}
