/*
 * Keeps one screen saver inhibition in step with the last value passed to set. Inhibit is answered
 * later with a cookie, and that cookie is what UnInhibit needs to end it. The wanted state is
 * therefore stored apart from the held one, and the two are compared when the answer arrives.
 */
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

ScreenSaverInhibitor::ScreenSaverInhibitor(LazyBus bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {}

void ScreenSaverInhibitor::set(bool on) {
  wanted_ = on;
  if (!on) {
    // An Inhibit still in flight is released when its answer arrives.
    if (cookie_) release();
    return;
  }
  // Off and on again during a pending Inhibit sends nothing new: wanted_ is true again, so the
  // answer is simply kept.
  if (cookie_ || inFlight_) return;
  if (!bus_.get().isConnected()) {
    logUnavailable(QStringLiteral("no session bus"));
    return;
  }
  auto msg = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Inhibit"));
  msg << QStringLiteral("Quaven") << QStringLiteral("Quaven visualizer");
  inFlight_ = true;
  auto* watcher = new QDBusPendingCallWatcher(bus_.get().asyncCall(msg), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          &ScreenSaverInhibitor::inhibitAnswered);
}

void ScreenSaverInhibitor::inhibitAnswered(QDBusPendingCallWatcher* watcher) {
  watcher->deleteLater();
  inFlight_ = false;
  QDBusPendingReply<uint> reply = *watcher;
  if (reply.isError()) {
    logUnavailable(reply.error().message());
    return;
  }
  cookie_ = reply.value();
  emit heldChanged(true);
  // set(false) came while the call was pending; only now is there a cookie to release.
  if (!wanted_) release();
}

void ScreenSaverInhibitor::release() {
  const uint cookie = *cookie_;
  // Cleared before the call is answered, so a following set(true) starts a new Inhibit at once.
  cookie_.reset();
  auto msg =
      QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("UnInhibit"));
  msg << cookie;
  auto* watcher = new QDBusPendingCallWatcher(bus_.get().asyncCall(msg), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    if (w->isError()) logUnavailable(w->error().message());
  });
  emit heldChanged(false);
}

void ScreenSaverInhibitor::logUnavailable(const QString& why) {
  if (loggedUnavailable_) return;
  loggedUnavailable_ = true;
  logLine(logHost(),
          QStringLiteral("[wakelock] screen saver inhibition unavailable: ") + why.simplified());
}
