#pragma once
// Mt32RomsPanel: the top of the MT-32 page: whether the engine found a usable ROM set, the
// ROM files the user imported (each with the engine's name for it, its size and a delete
// button) and the entry that imports more through the ROM manager. It reads the manager
// again at every refresh (every settings change), after a deletion and around an import.
// GUI thread.

#include <QCoro/QCoroTask>

#include "settings/dense_entry.h"
#include "settings/setting_rows.h"

class FilePicker;
class QVBoxLayout;

class Mt32RomsPanel : public SettingsRowBase {
  Q_OBJECT
public:
  // files: the import's open panel; without one there is no import entry.
  explicit Mt32RomsPanel(FilePicker* files, QWidget* parent = nullptr);
  void refresh(const UserSettings& settings) override;
  bool importing() const { return importing_; }

  QCoro::Task<void> importRoms();
  QCoro::Task<void> removeRom(QString fileName);

private:
  void rebuild();

  FilePicker* files_;
  QVBoxLayout* column_;
  bool importing_ = false;
  EntryKeys keys_{this};
};
