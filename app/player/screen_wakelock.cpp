/*
 * Counts the holders of one screen wakelock and messages the host over a method channel only when
 * the count moves between zero and non-zero, so overlapping users share a single request.
 */
#include "player/screen_wakelock.h"

#include <QPromise>

#include "platform/app_log.h"
#include "platform/method_channel.h"

ScreenWakelock::ScreenWakelock(MethodChannelRegistry* registry, QObject* parent)
    : QObject(parent),
      channel_(new MethodChannel(QStringLiteral("quaven/wakelock"), ChannelEnd::App, registry)) {}

ScreenWakelock::~ScreenWakelock() { delete channel_; }

QFuture<void> ScreenWakelock::acquire() {
  ++holders_;
  return sync();
}

// A surplus release leaves the count at 0, so it cannot cancel out a later acquire.
QFuture<void> ScreenWakelock::release() {
  if (holders_ > 0) --holders_;
  return sync();
}

QFuture<void> ScreenWakelock::sync() {
  const bool want = holders_ > 0;
  QPromise<void> done;
  QFuture<void> future = done.future();
  done.start();
  // A second acquire (count 2) ends here with a finished future, even if the first request is
  // still unanswered.
  if (want == applied_) {
    done.finish();
    return future;
  }
  // Recorded before the answer: a second sync meanwhile sends only a different wish.
  applied_ = want;
  emit appliedChanged(want);
  // QPromise is move-only; sharing it keeps the lambda copyable.
  auto promise = std::make_shared<QPromise<void>>(std::move(done));
  channel_->invokeMethod(QStringLiteral("set"), QVariantMap{{QStringLiteral("on"), want}},
                         [this, want, promise](const MethodCallResult& r) {
                           if (!r.isSuccess()) {
                             const QString why =
                                 r.isError() ? r.errorCode() + QLatin1Char(' ') + r.errorMessage()
                                             : QStringLiteral("not implemented");
                             logLine(logPlayer(), QStringLiteral("ScreenWakelock: ") + why);
                             // Unless a newer wish went out meanwhile: not applied, so the
                             // next acquisition asks the host again.
                             if (applied_ == want && want) {
                               // The count stays: after a failure at 1, another acquire sends
                               // again, while a release to 0 sends nothing.
                               applied_ = false;
                               emit appliedChanged(false);
                             }
                           }
                           // Failures finish the future normally too, so awaiting it does not
                           // prove the lock is on.
                           promise->finish();
                         });
  return future;
}
