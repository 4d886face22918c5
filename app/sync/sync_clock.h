#pragma once
// SyncClock: the time the account synchroniser lives by: the wall clock (milliseconds since
// the epoch), one-shot timers and waits until an instant. The running app uses the system's
// clock and QTimer; tests give a clock of their own and move it by hand, so that the
// scheduler's rules (poll, nudges, back-off, pauses, pacing) are checked without waiting.
// UI thread.

#include <QCoro/QCoroTask>
#include <QtGlobal>
#include <functional>

class SyncClock {
public:
  virtual ~SyncClock() = default;
  virtual qint64 nowMs() const = 0;
  // Calls fn once, delayMs from now (0 or less: on the next turn of the event loop), unless
  // cancelled first. Handles are never 0.
  virtual quint64 schedule(qint64 delayMs, std::function<void()> fn) = 0;
  virtual void cancel(quint64 handle) = 0;

  // Resumes once the clock has reached atMs (at once when it has).
  virtual QCoro::Task<void> sleepUntil(qint64 atMs);

  // The system's clock, for the whole process.
  static SyncClock& system();
};

// Waits for task at most ms on the clock: true when it ended in time (its failure is
// thrown then), false on time-out, leaving the task to run on by itself.
QCoro::Task<bool> waitAtMost(SyncClock& clock, QCoro::Task<void> task, qint64 ms);
