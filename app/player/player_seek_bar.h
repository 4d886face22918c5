#pragma once
// PlayerSeekBar: the player screen's seek bar: a thin slider (track 3 px, 16 px of side
// padding) that glides to each new position over 230 ms, and under it the elapsed time,
// the engine back-end's name and the total. Dragging moves only the thumb and the elapsed
// label; the release seeks once, where it was released. Left and Right seek by 5 s from the
// keyboard, Home and End to the start and the end; a screen reader reads it as a slider
// whose value is the position. Disabled while the length is unknown. Repaints only itself.
// UI thread.

#include <QWidget>
#include <algorithm>
#include <optional>

#include "ui/accessible_roles.h"

class ProgressGlide;

class PlayerSeekBar : public QWidget, public AccessibleValue {
  Q_OBJECT
public:
  static constexpr int kSidePad = 16;

  explicit PlayerSeekBar(QWidget* parent = nullptr);

  // elapsed: the displayed position for the left label.
  void setState(double position, double elapsed, double duration, bool infinite,
                const QString& backend);
  std::optional<double> dragValue() const { return drag_; }
  double shownValue() const { return shown_; }
  QString elapsedText() const;
  QString totalText() const;
  // The slider's track in this widget.
  QRectF trackRect() const;
  double secondsAt(double x) const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  double accessibleValue() const override { return position_; }
  double accessibleMinimum() const override { return 0; }
  double accessibleMaximum() const override { return std::max(0.0, duration_); }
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
  bool seekable() const { return duration_ > 0; }

  double position_ = 0, elapsed_ = 0, duration_ = 0;
  bool infinite_ = false;
  QString backend_;
  std::optional<double> drag_;
  double shown_ = 0;
  ProgressGlide* glide_;
};
