#pragma once
// The "Auto" pill of the piano and note views: shown while the user holds the range, it
// fades in and out over 200 ms, hides 3 s after the last pointer activity, and a click
// hands the range back to the engine. GUI thread.

#include <QTimer>
#include <QWidget>

class QVariantAnimation;

class AutoRangeButton : public QWidget {
  Q_OBJECT
public:
  explicit AutoRangeButton(QWidget* parent);
  // Shows it and restarts the 3 s hide.
  void poke();
  void hideNow();
  bool shownNow() const { return visible_; }
  QSize sizeHint() const override;

signals:
  void clicked();

protected:
  void paintEvent(QPaintEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

private:
  void fadeTo(bool visible);
  QTimer hideTimer_;
  QVariantAnimation* fade_;
  double opacity_ = 0;
  bool visible_ = false;
};
