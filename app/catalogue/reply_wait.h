#pragma once
// Awaitable waits used by the catalogue transport: the next event of a transfer
// (headers, data, end) or a time-out, and a one-shot completion for the pacing gate.
// Resumption is always queued on the event loop, never inside a reply's signal. UI thread.

#include "catalogue/http_transport.h"

#include <QObject>
#include <coroutine>
#include <functional>
#include <memory>
#include <vector>

namespace catalogue_net {

enum class ReplyEvent { Headers, Data, Finished, Timeout };

class ReplyWait {
public:
  // wantHeaders: wait for the response headers; else for body data. timeoutMs < 0: none.
  ReplyWait(HttpReply* reply, int timeoutMs, bool wantHeaders)
      : reply_(reply), timeoutMs_(timeoutMs), wantHeaders_(wantHeaders) {}
  bool await_ready();
  void await_suspend(std::coroutine_handle<> h);
  ReplyEvent await_resume() const { return result_; }

private:
  HttpReply* reply_;
  int timeoutMs_;
  bool wantHeaders_;
  ReplyEvent result_ = ReplyEvent::Timeout;
};

struct Completion {
  bool done = false;
  std::vector<std::function<void()>> waiters;  // each run queued, once
  void complete();
};

class CompletionWait {
public:
  explicit CompletionWait(std::shared_ptr<Completion> c) : c_(std::move(c)) {}
  bool await_ready() const { return c_->done; }
  void await_suspend(std::coroutine_handle<> h) {
    c_->waiters.push_back([h] { h.resume(); });
  }
  void await_resume() const {}

private:
  std::shared_ptr<Completion> c_;
};

// The completion or a time-out, whichever comes first (true: completed). Whichever comes
// second finds the waiter gone and does nothing, so the awaiting frame may end in between.
class TimedCompletionWait {
public:
  TimedCompletionWait(std::shared_ptr<Completion> c, int timeoutMs)
      : c_(std::move(c)), timeoutMs_(timeoutMs) {}
  bool await_ready() const { return c_->done; }
  void await_suspend(std::coroutine_handle<> h);
  bool await_resume() const { return c_->done; }

private:
  std::shared_ptr<Completion> c_;
  int timeoutMs_;
};

// A transfer owned by the coroutine frame that waits on it: ending the frame aborts it.
using ReplyPtr = std::unique_ptr<HttpReply>;

}  // namespace catalogue_net
