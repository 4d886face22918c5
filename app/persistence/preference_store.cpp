/*
 * Provides two key-value stores, one kept by QSettings in a JSON file and one held in a map.
 * QSettings calls readJson and writeJson to move its whole map from and to the file, and these
 * pass the values through decode and encode, which carry a type letter beside the value. Both
 * stores normalise a value before keeping it, so a reader gets the same type before and after a
 * restart.
 */
#include "persistence/preference_store.h"
#include "platform/app_log.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSettings>
#include <QStandardPaths>

namespace {

// One JSON object: key -> {"t": type letter, "v": value}. JSON alone cannot tell 2 from 2.0.
QJsonObject encode(const QVariant& v) {
  // The int 2 becomes {"t": "i", "v": "2"}, while the double 2.0 becomes {"t": "d", "v": 2}. The
  // letters must match those in decode.
  QJsonObject o;
  switch (v.typeId()) {
    case QMetaType::Bool:
      o["t"] = "b";
      o["v"] = v.toBool();
      break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
      // Text keeps all 64 bits; a JSON double would round large integers.
      o["t"] = "i";
      o["v"] = QString::number(v.toLongLong());
      break;
    case QMetaType::Double:
    case QMetaType::Float:
      o["t"] = "d";
      o["v"] = v.toDouble();
      break;
    case QMetaType::QStringList:
      o["t"] = "l";
      o["v"] = QJsonArray::fromStringList(v.toStringList());
      break;
    // Other types are kept as their text form and come back as QString.
    default:
      o["t"] = "s";
      o["v"] = v.toString();
      break;
  }
  return o;
}

// Reverses encode. An unknown letter, or a value that is no object, gives an invalid QVariant,
// which readJson leaves out. Integers are accepted as text or as a plain JSON number.
QVariant decode(const QJsonValue& jv) {
  const QJsonObject o = jv.toObject();
  const QString t = o.value("t").toString();
  const QJsonValue v = o.value("v");
  if (t == "b") return v.toBool();
  if (t == "i")
    return v.isString() ? QVariant(v.toString().toLongLong()) : QVariant(qint64(v.toDouble()));
  if (t == "d") return v.toDouble();
  if (t == "l") {
    QStringList list;
    for (const auto& e : v.toArray()) list << e.toString();
    return list;
  }
  if (t == "s") return v.toString();
  return {};
}

bool readJson(QIODevice& device, QSettings::SettingsMap& map) {
  const QByteArray data = device.readAll();
  // An empty file counts as a store without entries, not as an error.
  if (data.trimmed().isEmpty()) return true;
  QJsonParseError err;
  const QJsonDocument doc = QJsonDocument::fromJson(data, &err);
  // Also true for valid JSON whose top level is an array. Returning false tells QSettings that the
  // file could not be read.
  if (!doc.isObject()) {
    logLine(logPersistence(), "[Preferences] unreadable preference file: " + err.errorString());
    return false;
  }
  const QJsonObject root = doc.object();
  for (auto it = root.begin(); it != root.end(); ++it) {
    QVariant v = decode(it.value());
    if (v.isValid()) map.insert(it.key(), v);
  }
  return true;
}

bool writeJson(QIODevice& device, const QSettings::SettingsMap& map) {
  QJsonObject root;
  for (auto it = map.begin(); it != map.end(); ++it) root.insert(it.key(), encode(it.value()));
  return device.write(QJsonDocument(root).toJson(QJsonDocument::Indented)) >= 0;
}

// The static registers the format once, on first use; another registerFormat call would add a
// further format.
QSettings::Format jsonFormat() {
  static const QSettings::Format format = QSettings::registerFormat("json", readJson, writeJson);
  return format;
}

// Brings numbers to the types decode returns. An int 5 is kept as qint64 5, just as it would come
// back from the file, and a float becomes a double.
QVariant normalise(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
      return QVariant(v.toLongLong());
    case QMetaType::Float:
      return QVariant(v.toDouble());
    default:
      return v;
  }
}

class SettingsStore final : public PreferenceStore {
public:
  explicit SettingsStore(const QString& path) : settings_(path, jsonFormat()) {
    // Lookups answer from this file alone, not from wider system or organisation settings.
    settings_.setFallbacksEnabled(false);
  }
  QVariant value(const QString& key) const override { return settings_.value(key); }
  bool contains(const QString& key) const override { return settings_.contains(key); }
  void setValue(const QString& key, const QVariant& value) override {
    settings_.setValue(key, normalise(value));
  }
  void remove(const QString& key) override { settings_.remove(key); }
  QStringList keys() const override { return settings_.allKeys(); }
  void clear() override { settings_.clear(); }
  void sync() override { settings_.sync(); }

private:
  mutable QSettings settings_;
};

// Its content ends with the object. It inherits the empty sync, as there is no file to write.
class MemoryStore final : public PreferenceStore {
public:
  QVariant value(const QString& key) const override { return map_.value(key); }
  bool contains(const QString& key) const override { return map_.contains(key); }
  void setValue(const QString& key, const QVariant& value) override {
    map_.insert(key, normalise(value));
  }
  void remove(const QString& key) override { map_.remove(key); }
  QStringList keys() const override { return map_.keys(); }
  void clear() override { map_.clear(); }

private:
  QMap<QString, QVariant> map_;
};

}  // namespace

// The folder depends on the application's name, so that must be set before the first call.
QString PreferenceStore::defaultPath() {
  return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + "/preferences.json";
}

std::unique_ptr<PreferenceStore> PreferenceStore::openDefault() { return openFile(defaultPath()); }

std::unique_ptr<PreferenceStore> PreferenceStore::openFile(const QString& path) {
  // Creates the parent folders, which may be missing on a first run.
  QDir().mkpath(QFileInfo(path).absolutePath());
  return std::make_unique<SettingsStore>(path);
}

std::unique_ptr<PreferenceStore> PreferenceStore::inMemory() {
  return std::make_unique<MemoryStore>();
}
