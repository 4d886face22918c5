#pragma once
// A SyncClock the test moves: timers fire only when the test advances it, in the order of
// their due time. With auto-advance on, a wait until an instant (a delivery's pacing) makes
// the clock jump there at once, so that paced deliveries run without delay while their
// instants stay what the pacing made them; the scheduler's timers (nudges, polls, retries)
// still wait for the test.

#include "sync/sync_clock.h"

#include <functional>
#include <map>
#include <utility>

class ManualClock final : public SyncClock {
public:
  explicit ManualClock(qint64 startMs = 1'700'000'000'000) : now_(startMs) {}

  qint64 nowMs() const override { return now_; }

  quint64 schedule(qint64 delayMs, std::function<void()> fn) override {
    const quint64 handle = ++next_;
    timers_.emplace(std::make_pair(now_ + std::max<qint64>(delayMs, 0), handle), std::move(fn));
    return handle;
  }

  void cancel(quint64 handle) override {
    for (auto it = timers_.begin(); it != timers_.end(); ++it)
      if (it->first.second == handle) {
        timers_.erase(it);
        return;
      }
  }

  // Moves the clock on by ms, firing every timer that falls due on the way, in order.
  void advance(qint64 ms) { advanceTo(now_ + ms); }
  void advanceTo(qint64 atMs) {
    while (!timers_.empty() && timers_.begin()->first.first <= atMs) {
      auto it = timers_.begin();
      now_ = std::max(now_, it->first.first);
      std::function<void()> fn = std::move(it->second);
      timers_.erase(it);
      fn();
    }
    now_ = std::max(now_, atMs);
  }
  void setAutoAdvance(bool on) { autoAdvance_ = on; }
  QCoro::Task<void> sleepUntil(qint64 atMs) override {
    if (!autoAdvance_) co_return co_await SyncClock::sleepUntil(atMs);
    now_ = std::max(now_, atMs);
  }
  // Due times of the pending timers, earliest first.
  QList<qint64> pending() const {
    QList<qint64> out;
    for (const auto& t : timers_) out.append(t.first.first);
    return out;
  }

private:

  qint64 now_;
  quint64 next_ = 0;
  bool autoAdvance_ = false;
  std::map<std::pair<qint64, quint64>, std::function<void()>> timers_;
};
