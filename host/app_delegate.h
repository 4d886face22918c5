#pragma once
// The host's services for the application library: files opened from outside
// wait in `pending` until the library takes them ("quaven/open_files"), the
// keep-awake request ("quaven/wakelock") and the track notification
// ("quaven/notify"). Owned by main() and outlives the window; GUI thread only.

#include "lazy_bus.h"

#include <QDBusConnection>
#include <QObject>
#include <QStringList>

#include <memory>

class MethodChannel;
class MethodChannelRegistry;
class MethodResult;
class ScreenSaverInhibitor;
class TrackNotifier;

class AppDelegate : public QObject {
  Q_OBJECT
public:
  AppDelegate(MethodChannelRegistry* registry, LazyBus bus, QObject* parent = nullptr);
  ~AppDelegate() override;

  // Files opened from outside (checked absolute paths), in the order given.
  void openPaths(const QStringList& paths);
  const QStringList& pending() const { return pending_; }

  // Called by the window during its start-up, in this order.
  void setupOpenFilesChannel();
  void setupNotifyChannel();
  void setupWakelockChannel();

  ScreenSaverInhibitor& wakelock() { return *wakelock_; }
  TrackNotifier& notifier() { return *notifier_; }

private:
  std::unique_ptr<MethodChannel> makeChannel(const QString& name,
                                             void (AppDelegate::*handler)(const QString&,
                                                                          const QVariant&,
                                                                          const MethodResult&));
  void openFilesHandler(const QString& method, const QVariant& arguments,
                        const MethodResult& result);
  void wakelockHandler(const QString& method, const QVariant& arguments,
                       const MethodResult& result);
  void notifyHandler(const QString& method, const QVariant& arguments, const MethodResult& result);

  MethodChannelRegistry* registry_;
  QStringList pending_;
  std::unique_ptr<MethodChannel> channel_;  // "quaven/open_files"
  std::unique_ptr<MethodChannel> notifyChannel_;
  std::unique_ptr<MethodChannel> wakelockChannel_;
  ScreenSaverInhibitor* wakelock_;
  TrackNotifier* notifier_;
};
