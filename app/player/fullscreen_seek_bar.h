#pragma once
// FullscreenSeekBar: the compact seek bar laid over pictures (the full-screen visualizer,
// the mini window's visualizer): elapsed time, a thin framed progress line 148 px wide and
// the total, in white over a dark outline. With a known length a press seeks at once and a
// horizontal drag shows its time in a bubble above the bar and in the left label, seeking
// once on release (Escape cancels). The arrow keys, Home and End seek too; a screen reader
// reads it as a slider with its times. Its user feeds it the playback state on every change.
// UI thread.

#include <QWidget>
#include <optional>

#include "ui/accessible_roles.h"

class ProgressGlide;

class FullscreenSeekBar : public QWidget, public AccessibleValue {
  Q_OBJECT
public:
  static constexpr int kBarWidth = 148;
  static constexpr int kHitHeight = 22;
  static constexpr int kBubbleRoom = 30;  // above the bar, for the drag bubble

  explicit FullscreenSeekBar(QWidget* parent = nullptr);

  // position and duration in seconds; elapsed: what the left label prints.
  void setState(double position, double elapsed, double duration, bool infinite);
  std::optional<double> dragSeconds() const { return drag_; }
  // What the line draws now (animated towards the position).
  double shownValue() const { return shown_; }
  QString elapsedText() const;
  QString totalText() const;
  // The bar's hit area in this widget.
  QRect hitRect() const;
  double secondsAt(double x) const;
  QSize sizeHint() const override;

  double accessibleValue() const override { return position_; }
  double accessibleMinimum() const override { return 0; }
  double accessibleMaximum() const override { return duration_; }
  QString accessibleValueText() const override;
  void setAccessibleValue(double seconds) override;

signals:
  void seekRequested(double seconds);
  void pointerDown();

protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void keyPressEvent(QKeyEvent*) override;

private:
  void animateTo(double target);
  QFont timeFont(int size) const;
  int labelWidth() const;

  double position_ = 0, elapsed_ = 0, duration_ = 0;
  bool infinite_ = false;
  std::optional<double> drag_;
  bool pressed_ = false;
  double pressX_ = 0;
  double shown_ = 0;
  ProgressGlide* glide_;
};
