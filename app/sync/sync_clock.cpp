/*
 * Supplies real time and one-shot timers on top of Qt, and builds two coroutine waits from them.
 * SystemClock keeps its pending timers by handle until they fire or are cancelled. sleepUntil
 * turns one such timer into a future it awaits, while waitAtMost lets a task and a timer compete
 * for one shared Race, whose first settler decides the result.
 */
#include "sync/sync_clock.h"

#include <QCoro/QCoroFuture>
#include <QCoreApplication>
#include <QDateTime>
#include <QHash>
#include <QPromise>
#include <QTimer>
#include <memory>

namespace {

class SystemClock final : public SyncClock {
public:
  qint64 nowMs() const override { return QDateTime::currentMSecsSinceEpoch(); }

  quint64 schedule(qint64 delayMs, std::function<void()> fn) override {
    const quint64 handle = ++next_;
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setSingleShot(true);
    timers_.insert(handle, timer);
    // The entry leaves the table before fn runs, so fn may cancel its own handle or schedule anew
    // without touching this timer. The timer is emitting at this moment, hence deleteLater.
    QObject::connect(timer, &QTimer::timeout, timer, [this, handle, timer, fn = std::move(fn)] {
      timers_.remove(handle);
      timer->deleteLater();
      fn();
    });
    // QTimer takes an int: a negative delay becomes 0, and one above 2147483647 ms (about 24.8
    // days) is cut to that.
    timer->start(int(std::clamp<qint64>(delayMs, 0, std::numeric_limits<int>::max())));
    return handle;
  }

  void cancel(quint64 handle) override {
    if (QTimer* t = timers_.take(handle)) {
      t->stop();
      t->deleteLater();
    }
  }

private:
  quint64 next_ = 0;
  QHash<quint64, QTimer*> timers_;
};

}  // namespace

QCoro::Task<void> SyncClock::sleepUntil(qint64 atMs) {
  const qint64 delay = atMs - nowMs();
  if (delay <= 0) co_return;
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  QFuture<void> done = promise->future();
  schedule(delay, [promise] { promise->finish(); });
  co_await done;
}

namespace {
struct Race {
  QPromise<bool> outcome;
  bool settled = false;
  std::exception_ptr failure;
  void settle(bool inTime) {
    // The loser of the race also arrives here; finishing the promise once is what keeps its late
    // call without effect.
    if (settled) return;
    settled = true;
    outcome.addResult(inTime);
    outcome.finish();
  }
};

QCoro::Task<void> watch(QCoro::Task<void> task, std::shared_ptr<Race> race) {
  try {
    co_await task;
  } catch (...) {
    // After a time-out nobody awaits the outcome any more, so a late failure is dropped here.
    if (!race->settled) race->failure = std::current_exception();
  }
  race->settle(true);
}
}  // namespace

QCoro::Task<bool> waitAtMost(SyncClock& clock, QCoro::Task<void> task, qint64 ms) {
  auto race = std::make_shared<Race>();
  race->outcome.start();
  QFuture<bool> outcome = race->outcome.future();
  watch(std::move(task), race);
  const quint64 timer = clock.schedule(ms, [race] { race->settle(false); });
  const bool inTime = co_await outcome;
  // After a time-out the timer has already left the clock's table, and this cancel finds nothing.
  clock.cancel(timer);
  if (inTime && race->failure) std::rethrow_exception(race->failure);
  co_return inTime;
}

SyncClock& SyncClock::system() {
  static SystemClock clock;
  return clock;
}
