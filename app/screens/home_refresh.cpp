/*
 * Decides when the catalogue rails load again by moving a generation number and announcing it.
 * Throttled requests and the shared retry both end in bump(), so either one restarts the throttle
 * window. Rails report by owner pointer, and the set of failing owners decides whether a retry is
 * armed or dropped.
 */
#include "screens/home_refresh.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <algorithm>

HomeRefresh::HomeRefresh(Clock clock, Schedule schedule, QObject* parent)
    : QObject(parent), clock_(std::move(clock)), schedule_(std::move(schedule)) {
  if (!clock_) {
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    clock_ = [started] { return started->elapsed(); };
  }
  if (!schedule_)
    schedule_ = [this](int ms, std::function<void()> fire) {
      QTimer::singleShot(ms, this, std::move(fire));
    };
}

void HomeRefresh::refresh(bool force) {
  // After a bump at 0 ms, unforced calls pass again from 600000 ms; the first is not held back.
  if (!force && lastBump_ && clock_() - *lastBump_ < kThrottleMs) return;
  bump();
}

void HomeRefresh::bump() {
  lastBump_ = clock_();
  ++generation_;
  emit bumped(generation_);
}

void HomeRefresh::cancelRetry() {
  retryToken_.reset();
  attempts_ = 0;
}

void HomeRefresh::reportResult(const void* owner, bool failed) {
  if (failed)
    failing_.insert(owner);
  else
    failing_.remove(owner);
  if (failing_.isEmpty()) {
    cancelRetry();
    return;
  }
  if (retryToken_) return;  // one timer serves every failing rail
  constexpr int kSteps = int(std::size(kRetryDelaysMs));
  const int delay = kRetryDelaysMs[std::clamp(attempts_, 0, kSteps - 1)];
  ++attempts_;
  const quint64 token = ++nextToken_;
  retryToken_ = token;
  QPointer<HomeRefresh> self(this);
  schedule_(delay, [self, token] {
    if (!self || self->retryToken_ != token) return;
    // Cleared before bump(), so a rail failing again can arm the next delay.
    self->retryToken_.reset();
    self->bump();  // a retry is not throttled
  });
}

void HomeRefresh::forget(const void* owner) {
  if (failing_.remove(owner) && failing_.isEmpty()) cancelRetry();
}
