/*
 * Decides for each new value whether the mark steps or glides; both ways end in show_, so the view
 * needs one place to store and repaint.
 */
#include "player/progress_glide.h"

#include <QVariantAnimation>
#include <QWidget>
#include <cmath>

ProgressGlide::ProgressGlide(QWidget* view, std::function<void(double)> show)
    : QObject(view), view_(view), show_(std::move(show)), anim_(new QVariantAnimation(this)) {
  anim_->setDuration(kDurationMs);
  connect(anim_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& v) { show_(v.toDouble()); });
}

bool ProgressGlide::gliding() const { return anim_->state() == QAbstractAnimation::Running; }

void ProgressGlide::stop() { anim_->stop(); }

void ProgressGlide::moveTo(double from, double to, double pixelsPerUnit, double unitsPerSecond) {
  // The same target again lets the running glide finish instead of starting its time anew.
  if (gliding() && anim_->endValue().toDouble() == to) return;
  if (!gliding() && from == to) return;
  const bool small = std::abs(to - from) * pixelsPerUnit <= kJumpPixels;
  const bool playing = to > from && to - from <= kPlayStepSeconds * unitsPerSecond;
  // During a glide even a small step re-aims the animation, since showing the value at once would
  // make the mark jump.
  if (((small || playing) && !gliding()) || !view_->isVisible()) {
    anim_->stop();
    show_(to);
    return;
  }
  anim_->stop();
  anim_->setStartValue(from);
  anim_->setEndValue(to);
  anim_->start();
}
