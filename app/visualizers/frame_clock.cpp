#include "visualizers/frame_clock.h"

FrameClock::FrameClock(QObject* parent) : QObject(parent) {
  timer_.setTimerType(Qt::PreciseTimer);
  timer_.setInterval(16);
  connect(&timer_, &QTimer::timeout, this, &FrameClock::tickAll);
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

void FrameClock::update() {
  bool any = false;
  for (const auto& c : std::as_const(clients_)) any = any || c.visible;
  if (any && !timer_.isActive())
    timer_.start();
  else if (!any && timer_.isActive())
    timer_.stop();
}
