#pragma once
// ProgressGlide: how a progress mark (seek bar thumb, mini player line) moves to a new
// value. Gliding each tick's step of playing kept the view repainting at frame rate for
// most of the time a track played, and woke the UI thread 60 times a second. So the mark
// steps with playing and through moves of a pixel or two; only a jump (a seek, a new
// track) glides, and a view that is not on screen never glides.

#include <QObject>
#include <functional>

class QVariantAnimation;
class QWidget;

class ProgressGlide : public QObject {
  Q_OBJECT
public:
  // `show` receives every value the mark takes (the view stores it and repaints).
  ProgressGlide(QWidget* view, std::function<void(double)> show);

  // Moves the mark from `from` to `to`; `pixelsPerUnit` turns the distance into pixels,
  // `unitsPerSecond` into seconds of playing.
  void moveTo(double from, double to, double pixelsPerUnit, double unitsPerSecond);
  void stop();
  bool gliding() const;

  static constexpr int kDurationMs = 230;
  static constexpr double kJumpPixels = 2.0;  // at most this far, the mark steps
  // Forward by at most this much playing, the mark steps: a tick, or two when one is late.
  static constexpr double kPlayStepSeconds = 0.5;

private:
  QWidget* view_;
  std::function<void(double)> show_;
  QVariantAnimation* anim_;
};
