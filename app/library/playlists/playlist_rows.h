#pragma once
// The rows of the playlist screens as one list model with one delegate: a leading picture
// (artwork, or an icon in a round avatar or a rounded box), an optional position number or
// check box in front of it, a title, a subtitle line (with a cloud mark and a review
// badge line under it where asked), and at the end a "more" button or a drag handle.
// PlaylistListView adds the mouse drags of these screens: moving a row between others
// (reorder, also by Alt+Up and Alt+Down on the current row) or dropping it onto a row that
// accepts it (into a folder), with a context menu request per row. GUI thread.

#include "blocks/row_growth.h"
#include "player/artwork_resolver.h"

#include <QColor>
#include <QListView>
#include <QStyledItemDelegate>
#include <functional>
#include <utility>
#include <optional>

class ArtworkListImages;

enum class RowTone { normal, muted, primary, error, outline };

struct PlaylistRow {
  QString key;  // what the screen knows the row by (an id, or a kind)
  QString title;
  QString subtitle;
  RowTone subtitleTone = RowTone::muted;
  bool cloud = false;  // a small cloud before the subtitle
  QString badge;       // a second line under the subtitle
  RowTone badgeTone = RowTone::muted;
  std::optional<ArtworkRef> art;
  uint icon = 0xE03D;     // AppIcons code point of the fallback avatar
  int playlistIcon = -1;  // a PlaylistIcon instead, when >= 0
  RowTone iconTone = RowTone::primary;
  bool roundAvatar = true;  // else a rounded box
  QString number;           // position shown in front (local playlist)
  bool checkable = false;
  bool checked = false;
  bool dimTitle = false;
  bool more = false;    // trailing "more" button
  bool handle = false;  // trailing drag handle
  bool draggable = false;
  bool acceptsDrop = false;
  bool enabled = true;
  bool selected = false;
};

class PlaylistRowModel : public GrowingListModel {
  Q_OBJECT
public:
  using GrowingListModel::GrowingListModel;
  // Appends when the rows only grow at the end; resets otherwise.
  void setRows(QList<PlaylistRow> rows);
  const QList<PlaylistRow>& rows() const { return rows_; }
  const PlaylistRow& rowAt(int i) const { return rows_[i]; }
  int indexOfKey(const QString& key) const;
  void updateRow(int i, const PlaylistRow& row);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
  QList<PlaylistRow> rows_;
};

class PlaylistRowDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  PlaylistRowDelegate(ArtworkListImages* images, QObject* parent);
  void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& opt, const QModelIndex& index) const override;
  bool editorEvent(QEvent* e, QAbstractItemModel* model, const QStyleOptionViewItem& opt,
                   const QModelIndex& index) override;
  void setDropTarget(int row) { dropTarget_ = row; }
  // The trailing button's rectangle in a row's rectangle.
  static QRect moreRect(const QRect& row);
  static QRect checkRect(const QRect& row);
  // True once after a click that a row's button took (the view reports it as a click too).
  bool takeButtonClick() { return std::exchange(buttonClick_, false); }

signals:
  void moreClicked(int row);
  void checkClicked(int row);

private:
  ArtworkListImages* images_;
  int dropTarget_ = -1;
  bool buttonClick_ = false;
};

class PlaylistListView : public QListView {
  Q_OBJECT
public:
  enum class DropMode { none, reorder, into };
  explicit PlaylistListView(QWidget* parent = nullptr);
  // The drag payload's type: the dragged row's number.
  static QString mimeType();
  void setDropMode(DropMode mode) { mode_ = mode; }
  void setRowDelegate(PlaylistRowDelegate* d);
  // New rows for its PlaylistRowModel: the keys stay on the row of the same key, else on the
  // row that took its place.
  void setRows(QList<PlaylistRow> rows);

signals:
  void dragStarted(int row);
  void dragEnded();
  // reorder: the row moves to `to`, counted after its removal.
  void moveRequested(int from, int to);
  // into: the dragged row was dropped onto `target`.
  void droppedOnto(int from, int target);
  void contextMenuAt(int row, QPoint globalPos);
  void deletePressed();

protected:
  void startDrag(Qt::DropActions actions) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dragLeaveEvent(QDragLeaveEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

private:
  int dropRowAt(const QPoint& pos, int* insertAt) const;
  void clearDropMark();

  DropMode mode_ = DropMode::none;
  PlaylistRowDelegate* delegate_ = nullptr;
  int dragRow_ = -1;
  int hoverRow_ = -1;
  int insertAt_ = -1;
};

// "On another device" when the account has an e-mail address, else "File missing".
QString elsewhereText();

class QPushButton;
// The page shown while a list loads: a spinner in the middle.
QWidget* makeSpinnerPage(QWidget* parent);
// A centred note in the outline colour ("Empty playlist", "Nothing here yet").
QWidget* makeCentredNote(const QString& text, QWidget* parent);
// The filled "Play all" button of a list's header.
QPushButton* makePlayAllButton(QWidget* parent);

// The colour of a tone in the current scheme.
QColor toneColor(RowTone tone);
