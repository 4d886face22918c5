#pragma once
// Awaits a job's "finished" signal within a time limit. The job may outlive the wait (a
// keyring that answers late): its later signal only finds the wait settled and does nothing,
// and what the job then reports is never taken for an answer in time.

#include <QObject>
#include <QTimer>
#include <chrono>
#include <coroutine>
#include <memory>
#include <utility>

template <typename Job>
class JobWait {
public:
  // Listens from construction on, so a job that ends inside its own start is not missed.
  template <typename Signal>
  JobWait(Job* job, Signal finished, std::chrono::milliseconds limit)
      : state_(std::make_shared<State>()) {
    // The slots hold the state, not this awaiter: a queued "finished" may still arrive
    // after the awaiting coroutine has moved on and this awaiter is gone.
    auto state = state_;
    QObject::connect(
        job, finished, job, [state, job] { state->settle(job); }, Qt::QueuedConnection);
    // Keyed to the job: a job deleted after finishing takes its pending time-out with it.
    QTimer::singleShot(limit, job, [state] { state->settle(nullptr); });
  }

  bool await_ready() const noexcept { return state_->settled; }
  void await_suspend(std::coroutine_handle<> h) noexcept { state_->waiter = h; }
  // The job when it finished in time; nullptr when the limit came first.
  Job* await_resume() const noexcept { return state_->job; }

private:
  struct State {
    bool settled = false;
    Job* job = nullptr;
    std::coroutine_handle<> waiter;
    void settle(Job* j) {
      if (settled) return;
      settled = true;
      job = j;
      if (waiter) std::exchange(waiter, {}).resume();
    }
  };
  std::shared_ptr<State> state_;
};
