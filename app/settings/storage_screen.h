#pragma once
// StorageScreen: what the application keeps on disk, by category (downloads, local imports,
// artwork cache, sound fonts, visualizer presets), each with its number of files and total
// size, a "Clear" button where a category can be emptied at once, and a page of its files
// (StorageCategoryScreen) with a filter and the deletion of chosen files. The walks run on a
// pool thread; the page measures again after every change and when a category page closes.
// GUI thread.

#include <QWidget>
#include <array>
#include <memory>
#include <optional>

#include "settings/settings_context.h"
#include "settings/storage_files.h"

class QPushButton;
class QStackedWidget;
class SettingsTile;

class StorageScreen : public QWidget {
  Q_OBJECT
public:
  explicit StorageScreen(StorageFolders folders = StorageFolders::standard(),
                         std::shared_ptr<const SettingsContext> context = {},
                         QWidget* parent = nullptr);
  // The categories in the order shown.
  static constexpr std::array<StorageKind, 5> kOrder = {
      StorageKind::downloads, StorageKind::localImports, StorageKind::artwork,
      StorageKind::soundfonts, StorageKind::presets};
  std::optional<CategoryStat> stat(StorageKind kind) const;
  SettingsTile* row(StorageKind kind) const;
  QPushButton* clearButton(StorageKind kind) const;  // none for local imports
  bool busy() const { return busy_; }
  bool measuring() const { return measuring_; }
  static QString title(StorageKind kind);

signals:
  void measured();

private:
  void load();
  void showStats();
  void clear(StorageKind kind);
  void open(StorageKind kind);
  void setBusy(bool busy);
  static int slot(StorageKind kind);

  StorageFolders folders_;
  std::shared_ptr<const SettingsContext> context_;
  std::array<std::optional<CategoryStat>, 5> stats_{};
  std::array<SettingsTile*, 5> rows_{};
  std::array<QPushButton*, 5> clears_{};
  QStackedWidget* stack_;
  bool busy_ = false;
  bool measuring_ = false;
  int generation_ = 0;
};
