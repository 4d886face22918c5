#pragma once
// PreferenceStore: the key-value preference store behind UserSettings and PickerMemory.
// Values are bool, qint64, double, QString or QStringList. The QSettings-backed store
// keeps everything in memory and writes a JSON file that records each value's type, so
// a double 2.0 does not come back as an integer. Used on the UI thread.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

class PreferenceStore {
public:
  virtual ~PreferenceStore() = default;
  virtual QVariant value(const QString& key) const = 0;  // invalid when absent
  virtual bool contains(const QString& key) const = 0;
  virtual void setValue(const QString& key, const QVariant& value) = 0;
  virtual void remove(const QString& key) = 0;
  virtual QStringList keys() const = 0;
  virtual void clear() = 0;
  // Writes what is held in memory to the file now (a process ending without its destructors).
  virtual void sync() {}

  // The application's store (shared by every instance opened in this process).
  static std::unique_ptr<PreferenceStore> openDefault();
  static std::unique_ptr<PreferenceStore> openFile(const QString& path);
  static std::unique_ptr<PreferenceStore> inMemory();
  static QString defaultPath();
};
