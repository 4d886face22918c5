#pragma once
// The sheets of the projectM controls: the preset source (built-in, each installed pack, the
// imports, each local preset playlist, all presets, and the way to the preset screen), the
// playlist the preset on screen joins, and the preset picker with its filter. Also the name
// prompt of a new preset playlist, which the preset screens share. Each answers
// asynchronously and does nothing once its area has gone. GUI thread.

#include <QCoro/QCoroTask>
#include <functional>
#include <QStringList>
#include <QWidget>

#include <optional>

class QLineEdit;
class QListView;
class QStringListModel;
class QuavenAudio;

// Chooses the active preset source, or opens the preset screen through managePresets (absent:
// no such entry).
QCoro::Task<void> showPmSourceSheet(QWidget* area, std::function<void()> managePresets);
// Adds the preset on screen to a local preset playlist, maybe a new one.
QCoro::Task<void> addCurrentPresetToPlaylist(QWidget* area, QuavenAudio& audio);
// Picks a preset of the active source and plays it now.
QCoro::Task<void> showPmPresetPicker(QWidget* area, QuavenAudio& audio);
// The id of the local preset playlist chosen, or of one made for a name typed; none when
// the sheet or the name was dismissed.
QCoro::Task<std::optional<QString>> pickPmPlaylist(QWidget* context);
// The trimmed name typed, or none when cancelled.
QCoro::Task<std::optional<QString>> promptPmPlaylistName(QWidget* context, QString initial = {});

// The picker's entries that match a filter: the file name without its extension, case
// folded, contains the trimmed, case-folded query; an empty query keeps all.
QStringList filterPresetEntries(const QStringList& entries, const QString& query);

class PmPresetPickerSheet : public QWidget {
  Q_OBJECT
public:
  PmPresetPickerSheet(const QString& hint, QStringList entries, QString current,
                      QWidget* parent = nullptr);
  QLineEdit* filter() const { return filter_; }
  QListView* list() const { return list_; }
  QStringList shown() const;

private:
  void refilter();
  QStringList entries_;
  QString current_;
  QLineEdit* filter_ = nullptr;
  QListView* list_ = nullptr;
  QStringListModel* model_ = nullptr;
};
