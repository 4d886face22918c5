#pragma once
// Keeps the display awake while the application asks for it, through the
// session bus's org.freedesktop.ScreenSaver Inhibit/UnInhibit. Holds at most
// one inhibition: "on" twice is one request, "off" releases it. A missing
// service is logged once and the request is dropped; playback never depends
// on it. The bus closes the inhibition by itself when the process ends.
// Owned by AppDelegate; GUI thread only; calls are asynchronous.

#include "lazy_bus.h"

#include <QDBusConnection>
#include <QObject>

#include <optional>

class QDBusPendingCallWatcher;

class ScreenSaverInhibitor : public QObject {
  Q_OBJECT
public:
  explicit ScreenSaverInhibitor(LazyBus bus, QObject* parent = nullptr);

  void set(bool on);
  bool wanted() const { return wanted_; }
  bool held() const { return cookie_.has_value(); }

signals:
  // The inhibition was taken or released on the bus (for observers and tests).
  void heldChanged(bool held);

private:
  void inhibitAnswered(QDBusPendingCallWatcher* watcher);
  void release();
  void logUnavailable(const QString& why);

  LazyBus bus_;
  bool wanted_ = false;
  bool inFlight_ = false;
  std::optional<uint> cookie_;
  bool loggedUnavailable_ = false;
};
