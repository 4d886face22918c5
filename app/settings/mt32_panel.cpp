/*
 * Shows the ROM manager's state as a column of entries: the status, one entry for each file, then
 * the import tile. Construction, refresh, import and deletion all go through rebuild, which
 * replaces the entries; only importing_ and keys_ carry over from one column to the next.
 * importRoms and removeRom are coroutines that wait for the manager, and since the panel may be
 * destroyed meanwhile they test a QPointer before touching it again.
 */
#include "settings/mt32_panel.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "l10n/app_localizations.h"
#include "persistence/picker_memory.h"
#include "persistence/user_settings.h"
#include "platform/file_pickers.h"
#include "platform/app_log.h"
#include "settings/mt32_rom_manager.h"
#include "settings/dense_entry.h"
#include "settings/settings_icons.h"
#include "ui/app_snack.h"
#include "ui/spinner.h"

Mt32RomsPanel::Mt32RomsPanel(FilePicker* files, QWidget* parent)
    : SettingsRowBase(parent), files_(files) {
  setObjectName(QStringLiteral("mt32-roms"));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  rebuild();
}

void Mt32RomsPanel::refresh(const UserSettings&) { rebuild(); }

void Mt32RomsPanel::rebuild() {
  // Painting stays off while the column is half built. Both ways out, the early one without a file
  // picker included, have to settle the keys and turn updates on again.
  setUpdatesEnabled(false);
  keys_.park();
  // importRoms runs inside the import tile's own action up to its first wait, and rebuilds there.
  // Deleting the old tile at once would destroy it in the middle of that call.
  takeEntriesLater(column_);
  const AppLocalizations& t = l10n();
  Mt32RomManager& m = Mt32RomManager::instance();
  const QString status = m.status();
  auto* statusIcon = new IconView(status.isEmpty() ? SettingsIcon::Warning : SettingsIcon::Chip,
                                  QPalette::Highlight, 22, this);
  statusIcon->setErrorTint(status.isEmpty());
  QWidget* statusEntry = new DenseEntry(
      statusIcon, t.settingsMt32RomsTitle(),
      status.isEmpty() ? t.settingsMt32RomsMissing() : t.settingsMt32RomsActive(status), nullptr, {},
      this, 3);
  statusEntry->setObjectName(QStringLiteral("mt32-status"));
  EntryKeys::setKey(statusEntry, QStringLiteral("status"));
  column_->addWidget(statusEntry);

  QPointer<Mt32RomsPanel> self(this);
  for (const Mt32Rom& rom : m.list()) {
    auto* del = new IconButton(SettingsIcon::Delete, QPalette::PlaceholderText, 20, this);
    del->setObjectName(QStringLiteral("mt32-delete"));
    del->setAutoRaise(true);
    del->setToolTip(t.commonDelete());
    connect(del, &QToolButton::clicked, this, [self, name = rom.fileName] {
      if (self) self->removeRom(name);
    });
    const QString what = rom.identity.isEmpty() ? QStringLiteral("?") : rom.identity;
    // The size is rounded to the nearest KB: 65536 bytes read as 64 KB, 500 bytes as 0 KB.
    QWidget* e = new DenseEntry(
        new IconView(SettingsIcon::Chip, QPalette::PlaceholderText, 18, this), rom.fileName,
        what + QStringLiteral(" — ") + QString::number(std::llround(rom.sizeBytes / 1024.0)) +
            QStringLiteral(" KB"),
        del, {}, this, 1);
    e->setObjectName(QStringLiteral("mt32-rom"));
    // The prefix keeps a file named "status" or "import" from sharing a key with those entries.
    EntryKeys::setKey(e, QStringLiteral("rom:") + rom.fileName);
    column_->addWidget(e);
  }

  if (!files_) {
    keys_.settle();
    setUpdatesEnabled(true);
    return;
  }
  RowSpec importSpec = rows::tile(
      SettingsIcon::Upload, L10N(settingsMt32Import), L10N(settingsMt32ImportSubtitle),
      [self](QWidget*) {
        if (self && !self->importing_) self->importRoms();
      },
      false);
  auto* import = new SettingsTile(importSpec, this);
  import->setObjectName(QStringLiteral("mt32-import"));
  import->refresh(*UserSettings::instance());
  if (importing_) import->setTrailing(new Spinner(24, 3, import));
  import->setEnabled(!importing_);
  EntryKeys::setKey(import, QStringLiteral("import"));
  column_->addWidget(import);
  keys_.settle();
  setUpdatesEnabled(true);
}

QCoro::Task<void> Mt32RomsPanel::importRoms() {
  QPointer<Mt32RomsPanel> self(this);
  const AppLocalizations& t = l10n();
  // Messages belong to a window that can outlast the panel, so rejections timed for later still
  // appear; the timers are dropped if that window goes.
  QWidget* messenger = AppSnack::rootWindow() ? AppSnack::rootWindow() : window();
  const QString start = PickerMemory::startDir(PickerSlot::mt32Roms).value_or(QDir::homePath());
  if (!files_) co_return;
  const QStringList paths = files_->openFiles(window(), t.settingsMt32Import(), start,
                                              QStringLiteral("ROM (*.rom *.bin *.ROM *.BIN)"));
  // The panel may be gone once the file dialog closes. Remembering the folder touches no member,
  // so it comes before the test of self.
  if (!paths.isEmpty()) PickerMemory::rememberFile(PickerSlot::mt32Roms, paths.first());
  if (paths.isEmpty() || !self) co_return;
  importing_ = true;
  rebuild();
  try {
    QCoro::Task<Mt32ImportResult> importing = Mt32RomManager::instance().importFiles(paths);
    const Mt32ImportResult r = co_await std::move(importing);
    if (!self) co_return;
    // With one file imported and two rejected, the rejections come after 4000 and 8000 ms; with
    // none imported, at 0 and 4000 ms.
    if (!r.imported.isEmpty())
      AppSnack::showOn(messenger, t.settingsMt32ImportDone(r.imported.size()));
    // One message at a time: each rejection follows the one before it.
    for (int i = 0; i < r.rejected.size(); ++i)
      QTimer::singleShot((i + (r.imported.isEmpty() ? 0 : 1)) * 4000, messenger,
                         [messenger, text = t.settingsMt32ImportRejected(r.rejected[i])] {
                           AppSnack::showOn(messenger, text, 4000);
                         });
  } catch (const std::exception& e) {
    logLine(logSettings(), QStringLiteral("[mt32] import failed: ") + QString::fromUtf8(e.what()));
  }
  // A failed import arrives here too, after its log line. Without this reset the import tile would
  // stay disabled with its spinner.
  if (!self) co_return;
  importing_ = false;
  rebuild();
}

// The name is taken by value, as the coroutine still needs it after its caller has returned.
QCoro::Task<void> Mt32RomsPanel::removeRom(QString fileName) {
  QPointer<Mt32RomsPanel> self(this);
  try {
    QCoro::Task<void> removing = Mt32RomManager::instance().remove(fileName);
    co_await std::move(removing);
  } catch (const std::exception& e) {
    logLine(logSettings(), QStringLiteral("[mt32] delete failed: ") + QString::fromUtf8(e.what()));
  }
  if (self) self->rebuild();
}
