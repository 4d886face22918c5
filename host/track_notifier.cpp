#include "track_notifier.h"

#include "platform/app_log.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QUuid>

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
}  // namespace

TrackNotifier::TrackNotifier(QDBusConnection bus, QObject* parent)
    : QObject(parent), _bus(std::move(bus)) {}

QString TrackNotifier::copyArtwork(const QString& artworkPath) {
  if (artworkPath.isEmpty()) return {};
  const QFileInfo source(artworkPath);
  if (!source.isFile()) return {};
  QString ext = source.suffix();
  if (ext.isEmpty()) ext = QStringLiteral("png");
  const QString copy =
      QDir::temp().filePath(QStringLiteral("quaven-notif-%1.%2")
                                .arg(QUuid::createUuid().toString(QUuid::WithoutBraces), ext));
  if (!QFile::copy(artworkPath, copy)) return {};
  return copy;
}

void TrackNotifier::post(const QString& title, const QString& artist, const QString& artworkPath) {
  if (!_bus.isConnected()) {
    logUnavailable(QStringLiteral("no session bus"));
    return;
  }
  // Only the newest track matters; one call at a time keeps replaces_id current.
  _waiting = Request{title, artist, artworkPath};
  if (!_busy) sendNext();
}

void TrackNotifier::sendNext() {
  if (!_waiting) return;
  if (!_capabilities) {
    fetchCapabilities();
    return;
  }
  Request request = std::move(*_waiting);
  _waiting.reset();
  send(request);
}

void TrackNotifier::fetchCapabilities() {
  _busy = true;
  auto msg = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                            QStringLiteral("GetCapabilities"));
  auto* watcher = new QDBusPendingCallWatcher(_bus.asyncCall(msg), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    _busy = false;
    QDBusPendingReply<QStringList> reply = *w;
    if (reply.isError()) {
      // Try again with the next track: a notification server may start later.
      logUnavailable(reply.error().message());
      _waiting.reset();
      return;
    }
    _capabilities = reply.value();
    sendNext();
  });
}

void TrackNotifier::send(const Request& request) {
  QString body = request.artist;
  // Track names come from files and the catalogue: never let them act as markup.
  if (_capabilities->contains(QStringLiteral("body-markup"))) body = body.toHtmlEscaped();

  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("quaven"));
  const QString image = copyArtwork(request.artworkPath);
  if (!image.isEmpty())
    hints.insert(QStringLiteral("image-path"), QUrl::fromLocalFile(image).toString());

  auto msg = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
  msg << QStringLiteral("Quaven") << _lastId << QString() << request.title << body << QStringList()
      << hints << int(-1);
  _busy = true;
  auto* watcher = new QDBusPendingCallWatcher(_bus.asyncCall(msg), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    _busy = false;
    QDBusPendingReply<uint> reply = *w;
    if (reply.isError()) {
      logUnavailable(reply.error().message());
    } else {
      _lastId = reply.value();
      emit posted(_lastId);
    }
    sendNext();
  });
}

void TrackNotifier::logUnavailable(const QString& why) {
  if (_loggedUnavailable) return;
  _loggedUnavailable = true;
  logLine(logHost(),
          QStringLiteral("[notify] desktop notifications unavailable: ") + why.simplified());
}
