/*
 * Draws the button from one number, t_, running from 0 (off) to 1 (on): a state set by code puts
 * it at its end at once, while a click animates it there.
 */
#include "ui/toggle_switch.h"

#include <QPainter>
#include <QVariantAnimation>

#include "ui/theme.h"

ToggleSwitch::ToggleSwitch(QWidget* parent)
    : QAbstractButton(parent), anim_(new QVariantAnimation(this)) {
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  anim_->setDuration(120);
  connect(anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    t_ = v.toDouble();
    update();
  });
}

void ToggleSwitch::checkStateSet() {
  anim_->stop();
  t_ = isChecked() ? 1.0 : 0.0;
  update();
}

void ToggleSwitch::nextCheckState() {
  QAbstractButton::nextCheckState();
  anim_->stop();
  // Starting from t_ rather than from an end lets a click in mid-slide turn the knob back from
  // where it stands.
  anim_->setStartValue(t_);
  anim_->setEndValue(isChecked() ? 1.0 : 0.0);
  anim_->start();
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const ColorScheme& s = Theme::current();
  const QRectF track = QRectF(rect()).adjusted(2, 4, -2, -4);
  const double r = track.height() / 2;
  p.setPen(t_ > 0.5 ? Qt::NoPen : QPen(s.outline, 2));
  p.setBrush(t_ > 0.5 ? s.primary : s.surfaceContainerHighest);
  p.drawRoundedRect(track, r, r);
  const double knob = (t_ > 0.5 ? r * 1.5 : r) - 2;
  // At 52 x 32 the track is 48 x 24 and r is 12, so the knob's centre runs from 14 to 38.
  const double x = track.left() + r + t_ * (track.width() - 2 * r);
  p.setPen(Qt::NoPen);
  p.setBrush(t_ > 0.5 ? s.onPrimary : s.outline);
  p.drawEllipse(QPointF(x, track.center().y()), knob / 1.5, knob / 1.5);
}
