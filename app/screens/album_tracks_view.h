#pragma once
// The album page's track list: a model over the page's controller whose rows carry each
// track's state as roles (position, on disk, favourite, skipped as too short, its subsong
// score), a footer row while more pages exist, and the delegate that paints a track tile
// (position, title, facts line, podium, favourite and file marks, the options button) and
// reports which part was clicked. Rows are painted, not built as widgets, so an album of
// hundreds of tracks scrolls without work per row. GUI thread.

#include <QAbstractListModel>
#include <QPointer>
#include <QStyledItemDelegate>

#include "catalogue/search_result.h"

class AlbumController;

class AlbumTracksModel : public QAbstractListModel {
  Q_OBJECT
public:
  enum Role {
    RowRole = Qt::UserRole + 1,  // const SearchResult* as quintptr
    PositionRole,
    OnDiskRole,
    FavouriteRole,
    SkippedSecondsRole,  // whole seconds of the minimum, or invalid when the row is kept
    RatingRole,          // the row's own, else its subsong score's (invalid: none)
    PopularityRole,
    FooterRole,
  };

  explicit AlbumTracksModel(AlbumController* controller, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  const SearchResult* rowAt(int i) const;
  bool isFooter(const QModelIndex& index) const;

private:
  void reset();
  void statesChanged();

  QPointer<AlbumController> c_;
  QList<SearchResult> rows_;  // a copy: delegates read it while the controller reloads
  bool footer_ = false;
  std::set<int> skipped_;
};

class AlbumTrackDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  enum class Hit { None, Row, Options, Podium };
  static constexpr int kRowHeight = 56;

  // sharedFile: the rows are subsongs of one file (no per-row size).
  explicit AlbumTrackDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}
  void setSharedFile(bool shared) { sharedFile_ = shared; }

  void paint(QPainter* p, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

  Hit hitAt(const QRect& rowRect, const QModelIndex& index, const QPoint& pos) const;
  // The subtitle of a row as the tile shows it.
  QString subtitleOf(const QModelIndex& index) const;

signals:
  void activated(const QModelIndex& index, AlbumTrackDelegate::Hit hit);

private:
  struct Geometry {
    QRect position, text, podium, favourite, state, more;
  };
  Geometry geometry(const QRect& rect, const QModelIndex& index) const;

  bool sharedFile_ = false;
};
