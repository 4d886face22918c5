#pragma once
// PlayerSettings: the keyed settings reads and writes the player core needs, so that the
// controller, the queue and the parameter push can be driven by an in-memory store in
// tests. UserSettingsSource reads the process-wide UserSettings. UI thread only.

#include <QString>
#include <QVariant>
#include <algorithm>

class PlayerSettings {
public:
  virtual ~PlayerSettings() = default;
  virtual bool boolValue(const QString& key, bool def) const = 0;
  virtual qint64 intValue(const QString& key, qint64 def) const = 0;
  virtual double doubleValue(const QString& key, double def) const = 0;
  virtual QString stringValue(const QString& key, const QString& def) const = 0;
  virtual void setValue(const QString& key, const QVariant& value) = 0;
  virtual bool hasAuthToken() const = 0;

  qint64 clampedInt(const QString& key, qint64 def, qint64 lo, qint64 hi) const {
    return std::clamp(intValue(key, def), lo, hi);
  }
  double clampedDouble(const QString& key, double def, double lo, double hi) const {
    const double v = doubleValue(key, def);
    return v != v ? def : std::clamp(v, lo, hi);  // NaN reads as the default
  }
};

// Reads UserSettings::instance(); every read answers the default before it exists.
class UserSettingsSource final : public PlayerSettings {
public:
  bool boolValue(const QString& key, bool def) const override;
  qint64 intValue(const QString& key, qint64 def) const override;
  double doubleValue(const QString& key, double def) const override;
  QString stringValue(const QString& key, const QString& def) const override;
  void setValue(const QString& key, const QVariant& value) override;
  bool hasAuthToken() const override;
};
