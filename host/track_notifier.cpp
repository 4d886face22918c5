/*
 * Shows the current track as a desktop notification over the session bus, with one call in
 * progress at a time. post stores the request, and sendNext first fetches the server's
 * capabilities if they are not known, then sends it. Each Notify answer supplies the id for the
 * next call and starts whatever request has arrived meanwhile.
 */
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
const QString kNotifyService = QStringLiteral("org.freedesktop.Notifications");
const QString kNotifyPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kNotifyInterface = QStringLiteral("org.freedesktop.Notifications");
}  // namespace

TrackNotifier::TrackNotifier(LazyBus bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {}

// Gives an empty path when there is no artwork or the copy fails, and the notification then goes
// out without a picture.
QString TrackNotifier::copyArtwork(const QString& artworkPath) {
  if (artworkPath.isEmpty()) return {};
  const QFileInfo source(artworkPath);
  if (!source.isFile()) return {};
  QString ext = source.suffix();
  if (ext.isEmpty()) ext = QStringLiteral("png");
  // A fresh UUID gives every copy its own name; QFile::copy does not overwrite an existing file.
  const QString copy =
      QDir::temp().filePath(QStringLiteral("quaven-notif-%1.%2")
                                .arg(QUuid::createUuid().toString(QUuid::WithoutBraces), ext));
  if (!QFile::copy(artworkPath, copy)) return {};
  return copy;
}

void TrackNotifier::post(const QString& title, const QString& artist, const QString& artworkPath) {
  if (!bus_.get().isConnected()) {
    logUnavailable(QStringLiteral("no session bus"));
    return;
  }
  // Only the newest track matters; one call at a time keeps replaces_id current.
  waiting_ = Request{title, artist, artworkPath};
  // If B and C are posted while A is being sent, C overwrites B. The answer for A then sends C
  // with A's id, so C takes A's place on screen.
  if (!busy_) sendNext();
}

void TrackNotifier::sendNext() {
  if (!waiting_) return;
  // Asked until one answer succeeds, then kept. An empty list is an answer too, because the
  // optional is set.
  if (!capabilities_) {
    fetchCapabilities();
    return;
  }
  // Emptied before sending, so a request found here after the answer is a newer one.
  Request request = std::move(*waiting_);
  waiting_.reset();
  send(request);
}

void TrackNotifier::fetchCapabilities() {
  busy_ = true;
  auto msg = QDBusMessage::createMethodCall(kNotifyService, kNotifyPath, kNotifyInterface,
                                            QStringLiteral("GetCapabilities"));
  auto* watcher = new QDBusPendingCallWatcher(bus_.get().asyncCall(msg), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    busy_ = false;
    QDBusPendingReply<QStringList> reply = *w;
    if (reply.isError()) {
      // Try again with the next track: a notification server may start later.
      logUnavailable(reply.error().message());
      waiting_.reset();
      return;
    }
    capabilities_ = reply.value();
    sendNext();
  });
}

void TrackNotifier::send(const Request& request) {
  QString body = request.artist;
  // Track names come from files and the catalogue: never let them act as markup.
  if (capabilities_->contains(QStringLiteral("body-markup"))) body = body.toHtmlEscaped();

  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("quaven"));
  const QString image = copyArtwork(request.artworkPath);
  if (!image.isEmpty())
    hints.insert(QStringLiteral("image-path"), QUrl::fromLocalFile(image).toString());

  auto msg = QDBusMessage::createMethodCall(kNotifyService, kNotifyPath, kNotifyInterface,
                                            QStringLiteral("Notify"));
  // The argument order and types are fixed by the Notify call. lastId_ names the notification to
  // replace, the empty string is the icon, the empty list means no actions, and -1 leaves the
  // display time to the server.
  msg << QStringLiteral("Quaven") << lastId_ << QString() << request.title << body << QStringList()
      << hints << int(-1);
  busy_ = true;
  auto* watcher = new QDBusPendingCallWatcher(bus_.get().asyncCall(msg), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    busy_ = false;
    QDBusPendingReply<uint> reply = *w;
    if (reply.isError()) {
      logUnavailable(reply.error().message());
    } else {
      lastId_ = reply.value();
      emit posted(lastId_);
    }
    // Runs after an error as well, so one failed call does not hold back the next track.
    sendNext();
  });
}

void TrackNotifier::logUnavailable(const QString& why) {
  // Later failures stay silent, otherwise each track would add a line while no server runs.
  if (loggedUnavailable_) return;
  loggedUnavailable_ = true;
  logLine(logHost(),
          QStringLiteral("[notify] desktop notifications unavailable: ") + why.simplified());
}
