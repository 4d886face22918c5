#pragma once
// TitleSweep: the scrolling title of delegate-painted rows. The title of the row under the
// mouse, when it does not fit, rests 1.5 s, glides to its end at 40 px/s, rests and glides
// back, as ScrollingText does; the titles of the other rows are cut with an ellipsis. Only
// the title's rect of that one row is repainted while it moves, so a list left open costs
// nothing. One per view, owned by it; GUI thread.

#include <QElapsedTimer>
#include <QObject>
#include <QPersistentModelIndex>
#include <QRect>

class QAbstractItemView;
class QColor;
class QFont;
class QPainter;
class QStyleOptionViewItem;
class QTimer;

class TitleSweep : public QObject {
  Q_OBJECT
public:
  static constexpr int kRestMs = 1500;
  static constexpr double kSpeed = 40.0;  // px per second

  // The view's sweep, made on first use.
  static TitleSweep* attach(QAbstractItemView* view);
  // The sweep of the view an item is painted for, if one is attached.
  static TitleSweep* of(const QStyleOptionViewItem& option);

  // Paints text in rect: swept for the row under the mouse when it is wider than rect, else
  // cut with an ellipsis. Answers the width used, as drawElided does.
  int draw(QPainter& p, const QModelIndex& index, const QRect& rect, const QString& text,
           const QFont& font, const QColor& color);
  // How far the sweep has moved the text after ms on a row whose text overflows by distance.
  static double offsetAt(qint64 ms, double distance);
  QModelIndex hovered() const { return hovered_; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  explicit TitleSweep(QAbstractItemView* view);
  void hover(const QModelIndex& index);
  void tick();

  QAbstractItemView* view_;
  QTimer* timer_;
  QPersistentModelIndex hovered_;
  QElapsedTimer clock_;
  QRect rect_;  // the swept title's rect in the viewport, as last painted
};

// A row title: swept when its view has a TitleSweep, else cut with an ellipsis.
int drawRowTitle(QPainter& p, const QStyleOptionViewItem& option, const QModelIndex& index,
                 const QRect& rect, const QString& text, const QFont& font, const QColor& color);
