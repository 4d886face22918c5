#pragma once
// LocalOpsBanner: one line over the bottom chrome while a long local operation runs: a small
// circular indicator (determinate when the phase has a total), the status text cut with an
// ellipsis, and a thin bar with the same value. Takes no space when nothing runs. Redraws
// on each notification of LocalOps (at most ten a second while progress streams). GUI
// thread.

#include <QWidget>

class QVariantAnimation;

class LocalOpsBanner : public QWidget {
  Q_OBJECT
public:
  explicit LocalOpsBanner(QWidget* parent = nullptr);
  QSize sizeHint() const override;

signals:
  // It appeared or went away: the chrome lays out again.
  void shownChanged();

protected:
  void paintEvent(QPaintEvent*) override;

private:
  void sync();

  QVariantAnimation* spin_;
  double angle_ = 0;
};
