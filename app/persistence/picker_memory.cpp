/*
 * Turns a picked file or folder into the folder the next panel opens at, and keeps it as one
 * preference per slot. Writing does not check the folder; startDir does so when reading, so a
 * folder deleted meanwhile simply yields no start folder.
 */
#include "persistence/picker_memory.h"

#include "persistence/preference_store.h"
#include "persistence/user_settings.h"

#include <QDir>
#include <QFileInfo>

namespace {
PreferenceStore* gTestStore = nullptr;

// The store is chosen anew on each call, so a UserSettings object that appears later takes over
// from the fallback, which is opened once, on first need.
template <typename F>
auto withStore(F&& f) {
  if (gTestStore) return f(*gTestStore);
  if (auto* s = UserSettings::instance()) return f(s->preferences());
  static std::unique_ptr<PreferenceStore> own = PreferenceStore::openDefault();
  return f(*own);
}

QString keyFor(PickerSlot slot) {
  return QStringLiteral("pickerLastDir.") + PickerMemory::slotName(slot);
}
}  // namespace

void PickerMemory::setStore(PreferenceStore* store) { gTestStore = store; }

// These names are part of the saved preference keys; changing one loses the folder remembered for
// that slot.
QString PickerMemory::slotName(PickerSlot slot) {
  switch (slot) {
    case PickerSlot::music:
      return QStringLiteral("music");
    case PickerSlot::presets:
      return QStringLiteral("presets");
    case PickerSlot::mt32Roms:
      return QStringLiteral("mt32Roms");
    case PickerSlot::soundfont:
      return QStringLiteral("soundfont");
    case PickerSlot::backup:
      return QStringLiteral("backup");
  }
  return {};
}

std::optional<QString> PickerMemory::usableDir(const std::optional<QString>& path) {
  if (!path || path->isEmpty()) return std::nullopt;
  if (!QFileInfo(*path).isDir()) return std::nullopt;
  return *path;
}

std::optional<QString> PickerMemory::startDir(PickerSlot slot) {
  return withStore([&](PreferenceStore& store) -> std::optional<QString> {
    const QVariant v = store.value(keyFor(slot));
    if (v.typeId() != QMetaType::QString) return std::nullopt;
    return usableDir(v.toString());
  });
}

void PickerMemory::rememberFile(PickerSlot slot, const QString& filePath) {
  if (filePath.isEmpty()) return;
  const qsizetype sep = filePath.lastIndexOf('/');
  if (sep < 0) return;
  // /a/b.mod gives /a; for /b.mod the text before the slash is empty, so the root is written out.
  const QString folder = sep == 0 ? QStringLiteral("/") : filePath.left(sep);
  withStore([&](PreferenceStore& store) { store.setValue(keyFor(slot), folder); });
}

std::optional<QString> PickerMemory::folderStartDir(const QString& folder) {
  if (folder.isEmpty()) return std::nullopt;
  // Without cleaning, the parent of /music/mods/ would come out as /music/mods instead of /music.
  const QString clean = QDir::cleanPath(folder);
  const QFileInfo info(clean);
  const QString parent = QDir::cleanPath(info.absolutePath());
  if (QDir(clean).isRoot() || parent.isEmpty()) return clean;
  return parent;
}

void PickerMemory::rememberFolder(const QString& folder) {
  const auto dir = folderStartDir(folder);
  if (!dir) return;
  withStore([&](PreferenceStore& store) { store.setValue(keyFor(PickerSlot::music), *dir); });
}
