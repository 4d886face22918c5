#pragma once
// ModalSheet: a panel that rises from the bottom of a window over a dimming scrim and answers
// one result asynchronously. finish(value) answers the value; a click on the scrim, Escape or
// the window going away answers an invalid QVariant ("dismissed"). The sheet is a layer of its
// window (ui/layer_stack.h): the keyboard focus goes to the content's focus proxy when it has
// one, else to its first control; Escape closes it wherever the focus is, and the focus goes
// back where it was once it answers. The sheet is a child of the window's top-level widget
// and deletes itself once it has answered. GUI thread.

#include <QColor>
#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <QVariant>
#include <QWidget>
#include <optional>

class QVariantAnimation;

// How tall a sheet may be, as fractions of its window's height: at most maxFraction of it,
// as tall as its content asks otherwise; a positive fraction makes it exactly that tall.
struct SheetSize {
  double maxFraction = 0.9;
  double fraction = 0.0;
  std::optional<QColor> color;  // the panel's fill; none: the theme's sheet colour
};

class ModalSheet : public QWidget {
  Q_OBJECT
public:
  // Shows content (owned by the sheet from now on) over the window of host.
  // Without a window the future answers "dismissed" at once.
  static ModalSheet* open(QWidget* host, QWidget* content, SheetSize size = {});
  // The same, answering the result; "dismissed" at once when there is no window.
  static QFuture<QVariant> ask(QWidget* host, QWidget* content, SheetSize size = {});

  QFuture<QVariant> result() { return promise_.future(); }
  void finish(const QVariant& value = {});
  // The sheet that holds a widget, for content that wants to answer.
  static ModalSheet* of(QWidget* inside);
  // The sheet follows its content's height by itself; content may also ask at once.
  void fitToContent() { place(); }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

private:
  ModalSheet(QWidget* window, QWidget* content, SheetSize size);
  ~ModalSheet() override;
  void place();

  QWidget* panel_;
  QVariantAnimation* anim_;
  QPromise<QVariant> promise_;
  SheetSize size_;
  bool answered_ = false;
  bool refitQueued_ = false;
  double t_ = 0.0;
};
