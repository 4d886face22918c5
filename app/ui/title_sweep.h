#pragma once
// TitleSweep: the scrolling title of delegate-painted rows. A title that does not fit rests
// 1.5 s, glides to its end at 40 px/s, rests and glides back, as ScrollingText does. Which
// titles move is the view's choice: only the one of the row under the mouse (the others are
// cut with an ellipsis), or every one that overflows, each on its own course from the first
// frame its row showed it with that text and width. Only the moving titles' rects are
// repainted, and nothing while the view is hidden. One per view, owned by it; GUI thread.

#include <QElapsedTimer>
#include <QObject>
#include <QPersistentModelIndex>
#include <QRect>
#include <optional>
#include <vector>

template <class> struct TestAccess;

class QAbstractItemView;
class QColor;
class QFont;
class QPainter;
class QStyleOptionViewItem;
class QTimer;

class TitleSweep : public QObject {
  Q_OBJECT
  template <class> friend struct ::TestAccess;

public:
  static constexpr int kRestMs = 1500;
  static constexpr double kSpeed = 40.0;  // px per second
  enum class Rows { Hovered, Overflowing };

  // The view's sweep, made on first use (a second call keeps the first one's rows).
  static TitleSweep* attach(QAbstractItemView* view, Rows rows = Rows::Hovered);
  // The sweep of the view an item is painted for, if one is attached.
  static TitleSweep* of(const QStyleOptionViewItem& option);

  // Paints text in rect: swept for the row under the mouse when it is wider than rect, else
  // cut with an ellipsis. Answers the width used, as drawElided does.
  int draw(QPainter& p, const QModelIndex& index, const QRect& rect, const QString& text,
           const QFont& font, const QColor& color);
  // How far the sweep has moved the text after ms on a row whose text overflows by distance.
  static double offsetAt(qint64 ms, double distance);
  QModelIndex hovered() const { return hovered_; }
  // How many overflowing titles are on their course now (Rows::Overflowing).
  int moving() const { return int(running_.size()); }
  bool ticking() const;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  // One overflowing title on its course.
  struct Course {
    QPersistentModelIndex index;
    QString text;
    int overflow = 0;
    int width = 0;
    qint64 start = 0;
    QRect rect;  // in the viewport, as last painted
    double drawn = 0.0;
  };
  TitleSweep(QAbstractItemView* view, Rows rows);
  double offsetFor(const QModelIndex& index, const QRect& rect, const QString& text, int width);
  void hover(const QModelIndex& index);
  void tick();
  qint64 now() const;

  QAbstractItemView* view_;
  Rows rows_;
  QTimer* timer_;
  QPersistentModelIndex hovered_;
  QElapsedTimer clock_;
  QRect rect_;  // the swept title's rect in the viewport, as last painted
  std::vector<Course> running_;
  std::optional<qint64> frozenNow_;  // a test's clock
};

// A row title: swept when its view has a TitleSweep, else cut with an ellipsis.
int drawRowTitle(QPainter& p, const QStyleOptionViewItem& option, const QModelIndex& index,
                 const QRect& rect, const QString& text, const QFont& font, const QColor& color);
