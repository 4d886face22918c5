#include "player/screen_wakelock.h"

#include <QPromise>
#include <QTimer>

#include "platform/app_log.h"
#include "platform/method_channel.h"

ScreenWakelock& ScreenWakelock::instance() {
  static ScreenWakelock* lock = new ScreenWakelock(&MethodChannelRegistry::instance());
  return *lock;
}

ScreenWakelock::ScreenWakelock(MethodChannelRegistry* registry, QObject* parent)
    : QObject(parent),
      channel_(new MethodChannel(QStringLiteral("quaven/wakelock"), ChannelEnd::App, registry)),
      retry_(new QTimer(this)) {
  retry_->setSingleShot(true);
  retry_->setInterval(kReleaseRetryMs);
  connect(retry_, &QTimer::timeout, this, [this] { sync(); });
}

ScreenWakelock::~ScreenWakelock() { delete channel_; }

QFuture<void> ScreenWakelock::acquire() {
  ++holders_;
  return sync();
}

QFuture<void> ScreenWakelock::release() {
  if (holders_ > 0) --holders_;
  return sync();
}

QFuture<void> ScreenWakelock::sync() {
  const bool want = holders_ > 0;
  QPromise<void> done;
  QFuture<void> future = done.future();
  done.start();
  if (want == applied_) {
    done.finish();
    return future;
  }
  // Recorded before the answer: a second sync meanwhile sends only a different wish.
  applied_ = want;
  if (want) {
    releaseAttempts_ = 0;
    retry_->stop();
  }
  emit appliedChanged(want);
  auto promise = std::make_shared<QPromise<void>>(std::move(done));
  channel_->invokeMethod(QStringLiteral("set"), QVariantMap{{QStringLiteral("on"), want}},
                         [this, want, promise](const MethodCallResult& r) {
                           if (!r.isSuccess()) {
                             const QString why =
                                 r.isError() ? r.errorCode() + QLatin1Char(' ') + r.errorMessage()
                                             : QStringLiteral("not implemented");
                             logLine(logPlayer(), QStringLiteral("ScreenWakelock: ") + why);
                             if (applied_ == want) {
                               if (want) {
                                 applied_ = false;
                                 emit appliedChanged(false);
                               } else {
                                 // The host may still hold it: still held, asked again.
                                 applied_ = true;
                                 emit appliedChanged(true);
                                 retryRelease();
                               }
                             }
                           } else if (!want) {
                             releaseAttempts_ = 0;
                           }
                           promise->finish();
                         });
  return future;
}

void ScreenWakelock::retryRelease() {
  if (++releaseAttempts_ > kReleaseRetries) {
    logLine(logPlayer(), QStringLiteral("ScreenWakelock: release given up"));
    return;
  }
  retry_->start();
}
