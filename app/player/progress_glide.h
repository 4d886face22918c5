#pragma once
// ProgressGlide: how a progress mark (seek bar thumb, mini player line) moves to a new
// value. Playing moves it a pixel or less per 250 ms tick; gliding that kept the view
// repainting at frame rate for most of the time a track played, and woke the UI thread 60
// times a second with nothing to see. So only a visible jump glides (a seek, a new track),
// and a view that is not on screen never glides.

#include <QObject>
#include <functional>

class QVariantAnimation;
class QWidget;

class ProgressGlide : public QObject {
  Q_OBJECT
public:
  // `show` receives every value the mark takes (the view stores it and repaints).
  ProgressGlide(QWidget* view, std::function<void(double)> show);

  // Moves the mark from `from` to `to`; `pixelsPerUnit` turns the distance into pixels.
  void moveTo(double from, double to, double pixelsPerUnit);
  void stop();
  bool gliding() const;

  static constexpr int kDurationMs = 230;
  static constexpr double kJumpPixels = 2.0;  // at most this far, the mark steps

private:
  QWidget* view_;
  std::function<void(double)> show_;
  QVariantAnimation* anim_;
};
