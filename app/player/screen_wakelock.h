#pragma once
// ScreenWakelock: the run's reference-counted display wake lock (the root makes it; a test
// may make its own). Each acquire is
// matched by one release; the host is asked over "quaven/wakelock" ("set" {"on": bool}) only
// when the wanted state differs from the one last requested. A failed request is logged and
// leaves the lock recorded as not applied, so that a later acquisition asks again. UI thread.

#include <QFuture>
#include <QObject>

#include "platform/root_service.h"

class MethodChannel;
class MethodChannelRegistry;

class ScreenWakelock : public QObject, public RootService<ScreenWakelock> {
  Q_OBJECT
public:
  static ScreenWakelock& instance() { return required("ScreenWakelock"); }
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

  MethodChannel* channel_;
  int holders_ = 0;
  bool applied_ = false;
};
