/*
 * Suspends coroutines until a transfer has something to report or a completion is signalled, each
 * with an optional time limit. A transfer wait first checks the reply's present state. If nothing
 * is ready, a heap object listens to the reply, writes the first event into the awaiter's result
 * and queues the resume. A completion empties its waiter list onto the same event loop.
 */
#include "catalogue/reply_wait.h"

#include <QCoreApplication>
#include <QTimer>

namespace catalogue_net {

namespace {

class Waiter : public QObject {
public:
  Waiter(std::coroutine_handle<> h, ReplyEvent* result, HttpReply* reply)
      : h_(h), result_(result), reply_(reply) {}
  void fire(ReplyEvent e) {
    // The listener and the timer can both get here; the first call wins, so the coroutine is
    // resumed once and its result isn't overwritten.
    if (fired_) return;
    fired_ = true;
    *result_ = e;
    // Detaches the listener, which holds a raw pointer to this object, before deletion is
    // scheduled below.
    reply_->setListener({});
    // Resume from the event loop, never from inside the transfer's own callback.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [h = h_] { h.resume(); }, Qt::QueuedConnection);
    deleteLater();
  }

private:
  std::coroutine_handle<> h_;
  ReplyEvent* result_;
  HttpReply* reply_;
  bool fired_ = false;
};

}  // namespace

bool ReplyWait::await_ready() {
  // Checked before the other two, so a finished reply gives Finished even if body bytes are still
  // unread.
  if (reply_->isFinished()) {
    result_ = ReplyEvent::Finished;
    return true;
  }
  if (wantHeaders_ && reply_->status()) {
    result_ = ReplyEvent::Headers;
    return true;
  }
  if (!wantHeaders_ && reply_->bytesAvailable() > 0) {
    result_ = ReplyEvent::Data;
    return true;
  }
  return false;
}

void ReplyWait::await_suspend(std::coroutine_handle<> h) {
  auto* w = new Waiter(h, &result_, reply_);
  reply_->setListener([w, r = reply_, wantHeaders = wantHeaders_] {
    if (r->isFinished())
      w->fire(ReplyEvent::Finished);
    else if (wantHeaders && r->status())
      w->fire(ReplyEvent::Headers);
    else if (!wantHeaders && r->bytesAvailable() > 0)
      w->fire(ReplyEvent::Data);
  });
  if (timeoutMs_ >= 0) {
    // As a child of the waiter, the timer dies with it when another event wins.
    auto* t = new QTimer(w);
    t->setSingleShot(true);
    QObject::connect(t, &QTimer::timeout, w, [w] { w->fire(ReplyEvent::Timeout); });
    t->start(timeoutMs_);
  }
}

void Completion::complete() {
  if (done) return;
  done = true;
  // Emptied before queuing, so the list no longer holds the callbacks being handed over.
  auto list = std::move(waiters);
  waiters.clear();
  for (auto& resume : list)
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(resume),
                              Qt::QueuedConnection);
}

void TimedCompletionWait::await_suspend(std::coroutine_handle<> h) {
  // Shared by both copies of the callback: the first to run clears it, and the other returns
  // without touching the handle.
  auto pending = std::make_shared<bool>(true);
  auto resumeOnce = [h, pending] {
    if (!*pending) return;
    *pending = false;
    h.resume();
  };
  c_->waiters.push_back(resumeOnce);
  if (timeoutMs_ >= 0) QTimer::singleShot(timeoutMs_, QCoreApplication::instance(), resumeOnce);
}

}  // namespace catalogue_net
