#pragma once
// LibraryItemDelegate: paints one library item of a LibraryItemsModel, as a list row
// (artwork or, for artists, an initial in a circle; the name; the second line; a heart for a
// favourite or a chevron) or as a grid card (square artwork with the heart and the device
// badge, and in a mixed list the album or playlist badge; the name and the second line;
// dimmed when the file is not here; grown whole under the mouse). GUI thread.

#include <QStyledItemDelegate>
#include <functional>

class ArtworkListImages;
class QFontMetrics;
class CellHoverGrow;
struct LibraryItem;

class LibraryItemDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  static constexpr int kRowHeight = 64;
  using SecondLine = std::function<QString(const LibraryItem& item, bool missing)>;

  LibraryItemDelegate(bool artistRows, SecondLine secondLine, QObject* parent = nullptr);

  void setGrid(bool grid, QSize cell = {});
  bool grid() const { return grid_; }
  // Cards of a mixed list mark albums and saved playlists with a small badge.
  void setKindBadges(bool on) { kindBadges_ = on; }
  // The growth of the card under the mouse, owned by the view; cards stay at rest without.
  void setHoverGrow(const CellHoverGrow* grow) { grow_ = grow; }
  ArtworkListImages* images() const { return images_; }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void paint(QPainter* p, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;

private:
  void paintRow(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index,
                const LibraryItem& item, bool missing) const;
  void paintCard(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index,
                 const LibraryItem& item, bool missing) const;
  void paintArtwork(QPainter* p, const QRectF& box, const LibraryItem& item, qreal radius) const;

  bool artistRows_;
  SecondLine secondLine_;
  bool grid_ = false;
  bool kindBadges_ = false;
  const CellHoverGrow* grow_ = nullptr;
  QSize cell_;
  ArtworkListImages* images_;
};

// The badge of an item whose file lies on this computer: a dark circle with a device icon.
void paintLocalBadge(QPainter& p, const QRectF& circle);

// How grid cards fill a room: whole cells, at most maxCell wide and gap apart, each holding
// half the gap on its sides, 0.7 wide to high and never shorter than the artwork and two
// lines. A list view ignores its own margins, so the layout that holds it takes
// leadingMargin, which puts the cards inset from both sides of the room.
struct CardGridFit {
  QSize cell;  // gap included
  int columns = 1;
  int leadingMargin = 0;
  int topMargin = 0;  // the inset less the first line's half gap
};
CardGridFit fitCardGrid(int roomWidth, int maxCell, const QFontMetrics& fm, int inset = 12,
                        int gap = 10);
