#pragma once
// SoundfontPicker: the sound fonts at the top of the MIDI page: the catalogue's fonts (to
// download, choose or delete), the fonts the user imported (to choose or delete) and an
// entry to import one. The choice is the manager's (SoundfontManager); the picker shows it
// and rebuilds on every settings change and download progress. It loads the catalogue once
// per showing. GUI thread.

#include <QCoro/QCoroTask>
#include <QList>
#include <optional>

#include "catalogue/chart_records.h"
#include "settings/dense_entry.h"
#include "settings/setting_rows.h"

class FilePicker;
class QVBoxLayout;

class SoundfontPicker : public SettingsRowBase {
  Q_OBJECT
public:
  // files: the import's open panel; without one there is no import entry.
  explicit SoundfontPicker(FilePicker* files, QWidget* parent = nullptr);
  void refresh(const UserSettings& settings) override;

  // "12.0 MB" from 1 MiB up, else "512 kB".
  static QString sizeText(qint64 bytes);

  // The entries' operations, as a click runs them.
  QCoro::Task<void> tap(RemoteAsset asset);
  void selectLocal(const QString& id);
  QCoro::Task<void> removeFont(QString id);
  QCoro::Task<void> importLocal();

private:
  QCoro::Task<void> load();
  void rebuild();
  QWidget* catalogueEntry(const RemoteAsset& asset, const std::optional<QString>& current);
  QWidget* localEntry(const struct LocalSoundfont& font, const std::optional<QString>& current);

  FilePicker* files_;
  std::optional<QList<RemoteAsset>> assets_;
  std::optional<QString> error_;
  QVBoxLayout* column_;
  std::optional<QCoro::Task<void>> loading_;
  EntryKeys keys_{this};
};
