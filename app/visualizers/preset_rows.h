#pragma once
// The rows of catalogue presets that the preset screen's lists share: a delegate that draws a
// folder of a pack or a preset (its icon marking a local copy, name, author, an optional
// label, a menu button), and what a row does: play the preset now, add it to a local preset
// playlist, download it. Each action downloads the preset first when needed and tells the
// user how it went. GUI thread.

#include "catalogue/preset_records.h"
#include "visualizers/preset_browser.h"

#include <QCoro/QCoroTask>
#include <QStyledItemDelegate>

#include <functional>

class QMenu;

// Plays a catalogue preset at once inside the active source's playlist.
QCoro::Task<void> playCataloguePreset(QWidget* context, PresetInfo preset);
// Adds it to a local preset playlist the user picks (or names).
QCoro::Task<void> addCataloguePresetToPlaylist(QWidget* context, PresetInfo preset);
QCoro::Task<void> downloadCataloguePreset(QWidget* context, PresetInfo preset);
// The row's menu: play now, add to a playlist and, without a local copy, download.
QMenu* cataloguePresetMenu(QWidget* context, const PresetInfo& preset);

class PresetRowDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  // rowAt: the row behind a model row (null for the paging footer); labelOf: the text at
  // the end of a preset's row, none by default.
  using RowAt = std::function<const PresetBrowseRow*(int row)>;
  using LabelOf = std::function<QString(const PresetInfo&)>;
  static constexpr int kRowHeight = 60;

  explicit PresetRowDelegate(RowAt rowAt, LabelOf labelOf = {}, QObject* parent = nullptr);
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
  // Where a preset row's menu button lies.
  static QRect menuButtonRect(const QRect& row);
  const PresetBrowseRow* rowAt(int row) const { return rowAt_(row); }
  // What a tap on the row does: open the folder or play the preset.
  void activate(const QModelIndex& index);

signals:
  void folderOpened(const PresetFolderEntry& folder);
  void presetTapped(const PresetInfo& preset);
  void menuRequested(const PresetInfo& preset, const QPoint& globalPos);

private:
  RowAt rowAt_;
  LabelOf labelOf_;
};

// Connects a list of rows to the actions: a tap plays, the menu button (or a right click,
// or the menu key) opens the row's menu, Enter plays or opens the folder.
void wirePresetRows(QAbstractItemView* view, PresetRowDelegate* delegate, QWidget* context);
