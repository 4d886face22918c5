#pragma once
// PickerMemory: the folder each kind of open panel last picked from, kept as ordinary
// preferences ("pickerLastDir." + slot). Works with or without UserSettings: it uses the
// settings object's store when there is one, else opens the application's store.
// mergePreferredOrder: completes a saved order of items with items it lacks. UI thread.

#include <QList>
#include <algorithm>
#include <QString>
#include <QStringList>
#include <optional>

class PreferenceStore;

enum class PickerSlot { music, presets, mt32Roms, soundfont, backup };

class PickerMemory {
public:
  static QString slotName(PickerSlot slot);
  static std::optional<QString> startDir(PickerSlot slot);
  static void rememberFile(PickerSlot slot, const QString& filePath);
  static void rememberFolder(const QString& folder);
  static std::optional<QString> folderStartDir(const QString& folder);
  static std::optional<QString> usableDir(const std::optional<QString>& path);

private:
  template <class> friend struct TestAccess;
  // nullptr: back to the default store.
  static void setStore(PreferenceStore* store);
};

// Items of `defaults` missing from `saved` land right after the last default item that
// precedes them and is present in saved (or at the front). Unknown items of saved stay.
template <typename T>
QList<T> mergePreferredOrder(const QList<T>& saved, const QList<T>& defaults) {
  if (saved.isEmpty()) return defaults;
  QList<T> result = saved;
  qsizetype point = 0;
  for (const T& d : defaults) {
    const qsizetype i = result.indexOf(d);
    if (i >= 0) {
      point = std::max(point, i + 1);
    } else {
      result.insert(point, d);
      ++point;
    }
  }
  return result;
}
