#pragma once
// QueuePanel: the play queue as a list of fixed 60 px rows over a model, painted by one
// delegate: number (a play mark on the current row, a check box in edit mode), cover,
// title and artist, and a drag handle. It owns no queue: a click jumps (onTap), the handle
// drags a row to a new place (onReorder, given the position after the row is taken out;
// Ctrl+Up and Ctrl+Down move the focused row), and a row goes by a leftward swipe past half
// its width, the context menu or the Delete key (onRemove); the edit mode removes several
// rows at once. The header holds the title, edit, add-to-playlist, clear (after a
// confirmation), shuffle and loop, and close; Escape closes too. An absent callback hides its
// control. The list scrolls the current row to the top when it is made and when the current
// index changes. UI thread.

#include <QAbstractListModel>
#include <QColor>
#include <QList>
#include <QSet>
#include <QWidget>
#include <functional>
#include <optional>

#include "playback/queue_model.h"

class ArtworkListImages;
class LoopButton;
class PlayerIconButton;
class QLabel;
class QListView;
class QVariantAnimation;
class ShuffleButton;

// The rows the panel shows; the panel's editing state rides along for the delegate.
class QueueListModel : public QAbstractListModel {
  Q_OBJECT
public:
  using QAbstractListModel::QAbstractListModel;

  void setEntries(const QList<QueueEntry>& entries, int index);
  const QList<QueueEntry>& entries() const { return entries_; }
  int currentIndex() const { return index_; }
  // The row's key: its identity, else "idx-" and its position.
  static QString rowKey(const QueueEntry& e, int i);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

private:
  QList<QueueEntry> entries_;
  int index_ = -1;
};

class QueuePanel : public QWidget {
  Q_OBJECT
public:
  struct Callbacks {
    std::function<void(int index)> onTap;
    std::function<void()> onToggleShuffle;
    std::function<void()> onCycleLoop;
    std::function<void()> onClose;
    std::function<void()> onAddToPlaylist;                   // optional
    std::function<void()> onClear;                           // optional
    std::function<void(int from, int to)> onReorder;         // optional
    std::function<void(const QSet<int>& indices)> onRemove;  // optional
  };

  QueuePanel(QString title, Callbacks callbacks, QWidget* parent = nullptr);

  void setEntries(const QList<QueueEntry>& entries, int index);
  void setModes(bool shuffle, int loopMode);
  void setCallbacks(Callbacks callbacks);
  // The opaque colour the panel is shown on (none: its palette's window): the playing row's
  // accent is made readable on it.
  void setBackdrop(const QColor& c);
  QColor backdrop() const { return backdrop_; }

  bool editing() const { return editing_; }
  void setEditing(bool on);
  const QList<int>& selected() const { return selected_; }
  void toggleSelected(int row);
  void removeSelected();
  // Asks, then clears; nothing when cancelled or dismissed.
  void confirmClear();

  // Where the current row's cover is, in `ancestor`'s coordinates (predictCentered: where
  // it will be once the list has scrolled the row to the top); none while not laid out.
  std::optional<QRectF> coverRectIn(QWidget* ancestor, bool predictCentered = false) const;
  // Scrolls the current row to the top (animated over 300 ms, or at once).
  void centerCurrent(bool animate);
  bool headerWraps() const { return wraps_; }
  QListView* list() const { return list_; }
  QueueListModel* model() const { return model_; }

  // Row state for the delegate.
  int dragRow() const { return dragRow_; }
  int dropAt() const { return dropAt_; }
  int swipeRow() const { return swipeRow_; }
  double swipeOffset() const { return swipeDx_; }
  // While a removed row's gap closes: the rows below it move up by this many pixels.
  double collapseOffset() const { return collapse_; }
  bool removing() const { return !removingKey_.isEmpty(); }
  bool reorderable() const { return bool(cb_.onReorder); }
  ArtworkListImages* artwork() const { return art_; }

protected:
  bool eventFilter(QObject* o, QEvent* e) override;
  void resizeEvent(QResizeEvent*) override;
  void changeEvent(QEvent*) override;

private:
  void followEscape();

  QColor backdrop_;
  void rebuildHeader();
  void layoutHeader();
  int rowAt(QPoint viewportPos) const;
  QRect handleRect(int row) const;
  void removeRow(int row);
  // A row leaves as a swiped one does: it slides out (200 ms), its gap closes (300 ms), then
  // onRemove. A row let go short of the threshold slides back.
  void animateRemoval(int row);
  void springBack();
  void finishRemoval();
  void moveFocused(int delta);
  // The keyboard enters the list on a row in sight: the playing one, else the first shown.
  void focusRowInSight();
  void showRowMenu(int row, QPoint globalPos);

  Callbacks cb_;
  QString title_;
  QueueListModel* model_;
  QListView* list_;
  ArtworkListImages* art_;
  QLabel* titleLabel_;
  QWidget* actions_;
  PlayerIconButton* close_;
  ShuffleButton* shuffle_ = nullptr;
  LoopButton* loop_ = nullptr;
  QVariantAnimation* scroll_;
  bool wraps_ = false;
  bool editing_ = false;
  QList<int> selected_;  // insertion order
  bool shuffleOn_ = false;
  int loopMode_ = 0;

  // pointer state on the list
  int pressRow_ = -1;
  QPoint pressPos_;
  bool pressOnHandle_ = false;
  int dragRow_ = -1, dropAt_ = -1;
  int swipeRow_ = -1;
  double swipeDx_ = 0;
  QVariantAnimation* swipeAnim_;
  QVariantAnimation* collapseAnim_;
  QString removingKey_;  // the row on its way out, found again by key if the queue moves
  double collapse_ = 0;
  bool moved_ = false;
};
