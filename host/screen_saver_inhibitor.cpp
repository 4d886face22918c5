#include "screen_saver_inhibitor.h"

#include "platform/app_log.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {
const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kInterface = QStringLiteral("org.freedesktop.ScreenSaver");
}  // namespace

ScreenSaverInhibitor::ScreenSaverInhibitor(QDBusConnection bus, QObject* parent)
    : QObject(parent), _bus(std::move(bus)) {}

void ScreenSaverInhibitor::set(bool on) {
  _wanted = on;
  if (!on) {
    // An Inhibit still in flight is released when its answer arrives.
    if (_cookie) release();
    return;
  }
  if (_cookie || _inFlight) return;
  if (!_bus.isConnected()) {
    logUnavailable(QStringLiteral("no session bus"));
    return;
  }
  auto msg = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Inhibit"));
  msg << QStringLiteral("Quaven") << QStringLiteral("Quaven visualizer");
  _inFlight = true;
  auto* watcher = new QDBusPendingCallWatcher(_bus.asyncCall(msg), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          &ScreenSaverInhibitor::inhibitAnswered);
}

void ScreenSaverInhibitor::inhibitAnswered(QDBusPendingCallWatcher* watcher) {
  watcher->deleteLater();
  _inFlight = false;
  QDBusPendingReply<uint> reply = *watcher;
  if (reply.isError()) {
    logUnavailable(reply.error().message());
    return;
  }
  _cookie = reply.value();
  emit heldChanged(true);
  if (!_wanted) release();
}

void ScreenSaverInhibitor::release() {
  const uint cookie = *_cookie;
  _cookie.reset();
  auto msg =
      QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("UnInhibit"));
  msg << cookie;
  auto* watcher = new QDBusPendingCallWatcher(_bus.asyncCall(msg), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    if (w->isError()) logUnavailable(w->error().message());
  });
  emit heldChanged(false);
}

void ScreenSaverInhibitor::logUnavailable(const QString& why) {
  if (_loggedUnavailable) return;
  _loggedUnavailable = true;
  logLine(logHost(),
          QStringLiteral("[wakelock] screen saver inhibition unavailable: ") + why.simplified());
}
