#include "visualizers/frame_clock.h"

#include <algorithm>

namespace {
constexpr qint64 kFramesPerSecond = 60;
}

FrameClock::FrameClock(QObject* parent) : QObject(parent) {
  // Rescheduled at each tick to the next 1/60 s boundary: a fixed 16 ms interval ticks 62.5
  // times a second, and views capped at 60 frames would draw the extra ones.
  timer_.setTimerType(Qt::PreciseTimer);
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &FrameClock::onTimer);
}

int FrameClock::msToNextFrame(qint64 elapsedUs) {
  // Boundary k lies at k * 1e6 / 60 us; the next is the first strictly after elapsedUs, so
  // a late tick waits for the next boundary instead of catching up in a burst.
  const qint64 k = std::max<qint64>(0, elapsedUs) * kFramesPerSecond / 1'000'000 + 1;
  const qint64 boundaryUs = (k * 1'000'000 + kFramesPerSecond - 1) / kFramesPerSecond;
  return int((boundaryUs - elapsedUs + 999) / 1000);
}

void FrameClock::attach(const void* view, Tick tick) {
  Client& c = clients_[view];
  c.tick = std::move(tick);
  c.since.start();
  update();
}

void FrameClock::detach(const void* view) {
  clients_.remove(view);
  update();
}

void FrameClock::setVisible(const void* view, bool visible) {
  auto it = clients_.find(view);
  if (it == clients_.end() || it->visible == visible) return;
  it->visible = visible;
  update();
}

void FrameClock::tickAll() {
  // A tick may detach views (a view that changes the effect): walk a copy of the keys.
  const auto keys = clients_.keys();
  for (const void* k : keys) {
    auto it = clients_.find(k);
    if (it == clients_.end() || !it->visible) continue;
    Tick tick = it->tick;
    tick(it->since.nsecsElapsed() / 1000);
  }
}

void FrameClock::onTimer() {
  tickAll();
  // A tick that hid every view stopped the clock; one that hid and showed them restarted it.
  if (seen_ && !timer_.isActive()) timer_.start(msToNextFrame(started_.nsecsElapsed() / 1000));
}

void FrameClock::update() {
  bool any = false;
  for (const auto& c : std::as_const(clients_)) any = any || c.visible;
  if (any == seen_) return;
  seen_ = any;
  if (seen_) {
    started_.start();
    timer_.start(msToNextFrame(0));
  } else {
    timer_.stop();
  }
}
