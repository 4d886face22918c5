#pragma once
// The desktop notification of a new track, through the session bus's
// org.freedesktop.Notifications. Every track replaces the previous
// notification (its id is passed back as replaces_id) instead of stacking.
// The artwork is copied to the temporary folder and given as the "image-path"
// hint; the copies are left there. The body is escaped when the server
// interprets markup. A missing server is logged once; nothing is ever
// reported back to the caller.
// Owned by AppDelegate; GUI thread only; calls are asynchronous.

#include "lazy_bus.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <optional>

class QDBusPendingCallWatcher;

class TrackNotifier : public QObject {
  Q_OBJECT
public:
  explicit TrackNotifier(LazyBus bus, QObject* parent = nullptr);

  void post(const QString& title, const QString& artist, const QString& artworkPath);

  // Id of the notification shown last; 0 before the first one.
  uint lastId() const { return lastId_; }

  // Copies the artwork into the temporary folder under a fresh name;
  // empty when there is no such file or the copy fails.
  static QString copyArtwork(const QString& artworkPath);

signals:
  void posted(uint id);

private:
  struct Request {
    QString title;
    QString artist;
    QString artworkPath;
  };
  void fetchCapabilities();
  void send(const Request& request);
  void sendNext();
  void logUnavailable(const QString& why);

  LazyBus bus_;
  std::optional<QStringList> capabilities_;
  std::optional<Request> waiting_;  // the newest request not yet sent
  bool busy_ = false;               // a capabilities or Notify call is in flight
  uint lastId_ = 0;
  bool loggedUnavailable_ = false;
};
