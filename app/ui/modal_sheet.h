#pragma once
// ModalSheet: a panel that rises from the bottom of a window over a dimming scrim and answers
// one result asynchronously. finish(value) answers the value; a click on the scrim, Escape or
// the window going away answers an invalid QVariant ("dismissed"). The sheet is a child of
// the window's top-level widget and deletes itself once it has answered. GUI thread.

#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <QVariant>
#include <QWidget>

class QVariantAnimation;

class ModalSheet : public QWidget {
  Q_OBJECT
public:
  // Shows content (owned by the sheet from now on) over the window of host.
  // Without a window the future answers "dismissed" at once.
  static ModalSheet* open(QWidget* host, QWidget* content);
  // The same, answering the result; "dismissed" at once when there is no window.
  static QFuture<QVariant> ask(QWidget* host, QWidget* content);

  QFuture<QVariant> result() { return promise_.future(); }
  void finish(const QVariant& value = {});
  // The sheet that holds a widget, for content that wants to answer.
  static ModalSheet* of(QWidget* inside);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

private:
  ModalSheet(QWidget* window, QWidget* content);
  ~ModalSheet() override;
  void place();

  QWidget* panel_;
  QVariantAnimation* anim_;
  QPromise<QVariant> promise_;
  bool answered_ = false;
  double t_ = 0.0;
};
