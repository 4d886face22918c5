#include "catalogue/reply_wait.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace catalogue_net {

namespace {
bool hasHeaders(QNetworkReply* r) {
  return r->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
}

class Waiter : public QObject {
public:
  Waiter(std::coroutine_handle<> h, ReplyEvent* result) : h_(h), result_(result) {}
  void fire(ReplyEvent e) {
    if (fired_) return;
    fired_ = true;
    *result_ = e;
    disconnect();
    for (const auto& c : connections_) QObject::disconnect(c);
    // Resume from the event loop, never from inside the reply's signal or our own slot.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [h = h_] { h.resume(); }, Qt::QueuedConnection);
    deleteLater();
  }
  std::vector<QMetaObject::Connection> connections_;

private:
  std::coroutine_handle<> h_;
  ReplyEvent* result_;
  bool fired_ = false;
};
}  // namespace

bool ReplyWait::await_ready() {
  if (reply_->isFinished()) {
    result_ = ReplyEvent::Finished;
    return true;
  }
  if (wantHeaders_ && hasHeaders(reply_)) {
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
  auto* w = new Waiter(h, &result_);
  QNetworkReply* r = reply_;
  w->connections_.push_back(
      QObject::connect(r, &QNetworkReply::finished, w, [w] { w->fire(ReplyEvent::Finished); }));
  if (wantHeaders_) {
    w->connections_.push_back(QObject::connect(r, &QNetworkReply::metaDataChanged, w, [w, r] {
      if (hasHeaders(r)) w->fire(ReplyEvent::Headers);
    }));
  } else {
    w->connections_.push_back(
        QObject::connect(r, &QIODevice::readyRead, w, [w] { w->fire(ReplyEvent::Data); }));
  }
  if (timeoutMs_ >= 0) {
    auto* t = new QTimer(w);
    t->setSingleShot(true);
    QObject::connect(t, &QTimer::timeout, w, [w] { w->fire(ReplyEvent::Timeout); });
    t->start(timeoutMs_);
  }
}

void Completion::complete() {
  if (done) return;
  done = true;
  auto list = std::move(waiters);
  waiters.clear();
  for (auto& resume : list)
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(resume),
                              Qt::QueuedConnection);
}

void TimedCompletionWait::await_suspend(std::coroutine_handle<> h) {
  auto pending = std::make_shared<bool>(true);
  auto resumeOnce = [h, pending] {
    if (!*pending) return;
    *pending = false;
    h.resume();
  };
  c_->waiters.push_back(resumeOnce);
  if (timeoutMs_ >= 0) QTimer::singleShot(timeoutMs_, QCoreApplication::instance(), resumeOnce);
}

void ReplyDeleter::operator()(QNetworkReply* r) const {
  if (!r) return;
  if (r->isRunning()) r->abort();
  r->deleteLater();
}

}  // namespace catalogue_net
