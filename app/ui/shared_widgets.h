#pragma once
// The small widgets that many screens share:
//  - SweepText: one line (or a wrapped box) drawn at a scroll offset, the base of the labels
//    that move when their text does not fit;
//  - ScrollingText: a one-line label that glides to its end and back, resting 1.5 s before
//    each sweep, at 40 px/s;
//  - MarqueeText: a horizontal or vertical marquee (home cards), 1.2 s pauses, 26 px/s;
//  - CancelField: a text field with a clear button while it holds text;
//  - HoverGrow: a card that grows a little under the mouse (CellHoverGrow: the same for the
//    painted cells of an item view);
//  - HorizontalScrollArrows: left and right arrows over a horizontal rail, for mouse users.
// They keep no data beyond their visible state, stop their timers when destroyed and run on
// the GUI thread. A generation counter lets a sweep begun for an older text end silently.

#include <QPersistentModelIndex>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

class QAbstractItemView;
class QAbstractScrollArea;
class QLineEdit;
class QTimer;
class QToolButton;
class QVariantAnimation;
class QGraphicsOpacityEffect;

template <class> struct TestAccess;

class SweepText : public QWidget {
  Q_OBJECT
public:
  explicit SweepText(QWidget* parent = nullptr);

  void setText(const QString& text);
  QString text() const { return text_; }
  void setColor(const QColor& c) {
    color_ = c;
    update();
  }
  void setOpacity(double o) {
    opacity_ = o;
    update();
  }
  // Vertical: the text wraps (inside a word only when the word alone is too wide) and
  // scrolls upwards inside a box of `lines` lines.
  void setVertical(bool vertical, int lines = 2);
  bool vertical() const { return vertical_; }
  int lines() const { return lines_; }

  double offset() const { return offset_; }
  // How far the text can scroll (0 when it fits).
  double maxExtent() const;
  // Width of the text on one line at unlimited width.
  double textWidth() const;
  // Height of one line of "Xg" in the font.
  double lineHeight() const;
  bool animating() const;
  // The running move; tests step its time with setCurrentTime().
  QVariantAnimation* animation() const { return anim_; }

  void jumpTo(double offset);
  // Moves to the target in ms; done runs only when the move completes.
  void animateTo(double target, int ms, const QEasingCurve& curve, std::function<void()> done);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void paintEvent(QPaintEvent*) override;
  void changeEvent(QEvent* e) override;

private:
  QString text_;
  QColor color_;
  double opacity_ = 1.0;
  double offset_ = 0.0;
  bool vertical_ = false;
  int lines_ = 2;
  QVariantAnimation* anim_;
  quint64 animSerial_ = 0;
};

class ScrollingText : public SweepText {
  Q_OBJECT
public:
  static constexpr int kRestMs = 1500;
  // pauseMs is kept for callers; the rest between sweeps is always 1.5 s.
  explicit ScrollingText(const QString& text, QWidget* parent = nullptr, int pauseMs = 750,
                         double speed = 40.0, bool shrinkWrap = false);

  void setLabel(const QString& text);
  void setStyleFont(const QFont& f);
  quint64 generation() const { return generation_; }
  bool restPending() const;
  // Linear sweep time for a distance, rounded to whole milliseconds.
  static int sweepMs(double distance, double speed) {
    return int(std::lround(distance / speed * 1000.0));
  }

  QSize sizeHint() const override;

protected:
  void resizeEvent(QResizeEvent* e) override;

private:
  void measure();
  void restart();
  void schedule(bool forward);

  double speed_;
  bool shrinkWrap_;
  double lastW_ = 0.0;
  double lastT_ = 0.0;
  quint64 generation_ = 0;
  QTimer* rest_;
};

// Glides whenever its text overflows, from the first frame it is shown in; hidden, it stops
// and starts again from the beginning when shown.
class MarqueeText : public SweepText {
  Q_OBJECT
  template <class> friend struct ::TestAccess;

public:
  static constexpr int kPauseMs = 1200;
  static constexpr double kSpeed = 26.0;  // px per second
  MarqueeText(const QString& text, Qt::Orientation axis = Qt::Horizontal, int lines = 2,
              QWidget* parent = nullptr, double speed = kSpeed);

  void setLabel(const QString& text);
  void setStyleFont(const QFont& f);  // no restart
  bool forward() const { return forward_; }
  quint64 generation() const { return generation_; }
  bool pausePending() const;

protected:
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

private:
  void scheduleAfterFrame();
  void scheduleStep();
  void step();
  void rest();

  double speed_;
  bool forward_ = true;
  quint64 generation_ = 0;
  QTimer* pause_;
};

class CancelField : public QWidget {
  Q_OBJECT
public:
  // builder makes the field; the clear button follows its text. onChanged is told "" when
  // the button removed text.
  CancelField(std::function<QLineEdit*(QWidget* parent)> builder,
              std::function<void(const QString&)> onChanged = {}, double iconSize = 18.0,
              QWidget* parent = nullptr);

  QLineEdit* field() const { return field_; }
  QToolButton* clearButton() const { return clear_; }

private:
  void refresh();
  void clearPressed();

  QLineEdit* field_;
  QToolButton* clear_;
  std::function<void(const QString&)> onChanged_;
};

// The growth of a card under the mouse: from 1.0 to its scale and back over 120 ms on an
// ease-out curve. HoverGrow runs one; painted strips of cards run one per card.
class HoverGrowMotion : public QObject {
  Q_OBJECT
public:
  static constexpr int kMs = 120;
  explicit HoverGrowMotion(double scale = 1.03, QObject* parent = nullptr);
  void setHover(bool on);
  bool hovering() const { return hovering_; }
  double current() const { return current_; }
  bool running() const;
  // Tests step its time with setCurrentTime().
  QVariantAnimation* animation() const { return anim_; }

signals:
  void changed(double scale);
  // Back at 1.0 with the mouse gone.
  void rested();

private:
  double scale_;
  double current_ = 1.0;
  bool hovering_ = false;
  QVariantAnimation* anim_;
};

class HoverGrow : public QWidget {
  Q_OBJECT
public:
  explicit HoverGrow(QWidget* child, double scale = 1.03, QWidget* parent = nullptr);
  bool hovering() const { return motion_->hovering(); }
  double currentScale() const { return motion_->current(); }

protected:
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void resizeEvent(QResizeEvent*) override;

private:
  void layoutChild();

  QWidget* child_;
  double scale_;
  HoverGrowMotion* motion_;
};

// The growth of the painted cells of an item view: the cell under the mouse grows with its
// own HoverGrowMotion while the cell it left shrinks back with another, and the delegate
// paints each cell at cellScale(). A motion is dropped once its cell is back at rest. Owned
// by the view.
class CellHoverGrow : public QObject {
  Q_OBJECT
public:
  explicit CellHoverGrow(QAbstractItemView* view, double scale = 1.03);
  double cellScale(const QModelIndex& index) const;
  // The cell's running or held growth; null at rest.
  HoverGrowMotion* motion(const QModelIndex& index) const;
  QModelIndex hovered() const { return hovered_; }

protected:
  bool eventFilter(QObject* o, QEvent* e) override;

private:
  struct Cell {
    QPersistentModelIndex index;
    HoverGrowMotion* motion;
  };
  void setHovered(const QModelIndex& index);
  void repaint(const QModelIndex& index);
  void drop(HoverGrowMotion* motion);

  QAbstractItemView* view_;
  double scale_;
  QPersistentModelIndex hovered_;
  std::vector<Cell> cells_;
};

class HorizontalScrollArrows : public QWidget {
  Q_OBJECT
public:
  // builder makes the rail; the arrows drive its horizontal scroll bar.
  HorizontalScrollArrows(std::function<QAbstractScrollArea*(QWidget* parent)> builder,
                         double scrollFraction = 0.8, std::optional<double> arrowCenterY = {},
                         QWidget* parent = nullptr);

  QAbstractScrollArea* rail() const { return rail_; }
  bool canLeft() const { return canLeft_; }
  bool canRight() const { return canRight_; }
  bool leftShown() const;
  bool rightShown() const;
  void scrollBy(int direction);

protected:
  bool eventFilter(QObject* o, QEvent* e) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void resizeEvent(QResizeEvent*) override;

private:
  QToolButton* makeArrow(uint codePoint, int direction);
  void update2();
  void placeArrows();
  void applyVisibility();

  QAbstractScrollArea* rail_;
  QToolButton* left_;
  QToolButton* right_;
  double fraction_;
  std::optional<double> arrowCenterY_;
  bool canLeft_ = false, canRight_ = false;
  bool mouseConnected_ = true;
  bool hovering_ = false;
  QVariantAnimation* scrollAnim_;
};
