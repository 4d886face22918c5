/*
 * Forwards the player's settings reads and writes to the UserSettings instance, looked up afresh
 * on each call. While there is no instance, reads give the caller's default, writes are dropped
 * and hasAuthToken answers false, so the player can run without stored settings.
 */
#include "playback/player_settings.h"

#include "persistence/user_settings.h"

bool UserSettingsSource::boolValue(const QString& key, bool def) const {
  auto* s = UserSettings::instance();
  return s ? s->boolValue(key, def) : def;
}

qint64 UserSettingsSource::intValue(const QString& key, qint64 def) const {
  auto* s = UserSettings::instance();
  return s ? s->intValue(key, def) : def;
}

double UserSettingsSource::doubleValue(const QString& key, double def) const {
  auto* s = UserSettings::instance();
  return s ? s->doubleValue(key, def) : def;
}

QString UserSettingsSource::stringValue(const QString& key, const QString& def) const {
  auto* s = UserSettings::instance();
  return s ? s->stringValue(key, def) : def;
}

void UserSettingsSource::setValue(const QString& key, const QVariant& value) {
  if (auto* s = UserSettings::instance()) s->setValue(key, value);
}

bool UserSettingsSource::hasAuthToken() const {
  auto* s = UserSettings::instance();
  return s && s->hasAuthToken();
}
