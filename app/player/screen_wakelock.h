#pragma once
// ScreenWakelock: the process-wide, reference-counted display wake lock. Each acquire is
// matched by one release; the host is asked over "quaven/wakelock" ("set" {"on": bool}) only
// when the wanted state differs from the one last requested. A failed request is logged;
// a failed acquisition leaves the lock recorded as not applied (the next acquisition asks
// again); a failed release keeps it recorded as held and is tried again a few times, so the
// display is never left inhibited by a lost answer. UI thread.

#include <QFuture>
#include <QObject>
#include <functional>

class MethodChannel;
class MethodChannelRegistry;
class QTimer;

class ScreenWakelock : public QObject {
  Q_OBJECT
public:
  static constexpr int kReleaseRetries = 3;
  static constexpr int kReleaseRetryMs = 2000;

  static ScreenWakelock& instance();
  // A lock of its own over a registry (tests).
  explicit ScreenWakelock(MethodChannelRegistry* registry, QObject* parent = nullptr);
  ~ScreenWakelock() override;

  // Each completes after the host call it caused, if any.
  QFuture<void> acquire();
  QFuture<void> release();

  int holders() const { return holders_; }
  bool applied() const { return applied_; }

signals:
  void appliedChanged(bool on);

private:
  QFuture<void> sync();
  void retryRelease();

  MethodChannel* channel_;
  QTimer* retry_;
  int holders_ = 0;
  bool applied_ = false;
  int releaseAttempts_ = 0;
};
