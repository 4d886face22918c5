/*
 * Paints a small pill and times its coming and going. Each poke() fades it in if needed and
 * restarts the single-shot timer, whose timeout fades it out; hideNow() skips the fade. visible_
 * holds the target and opacity_ the value on the way there, so shownNow() turns false as soon as a
 * fade-out starts.
 */
#include "visualizers/auto_range_button.h"

#include "l10n/app_localizations.h"
#include "visualizers/viz_icons.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

AutoRangeButton::AutoRangeButton(QWidget* parent)
    : QWidget(parent), fade_(new QVariantAnimation(this)) {
  setCursor(Qt::PointingHandCursor);
  setToolTip(l10n().settingsAuto());
  hideTimer_.setSingleShot(true);
  hideTimer_.setInterval(3000);
  connect(&hideTimer_, &QTimer::timeout, this, [this] { fadeTo(false); });
  fade_->setDuration(200);
  connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    opacity_ = v.toDouble();
    // Below 0.05 the pill can hardly be seen, so the mouse goes to what lies beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents, opacity_ < 0.05);
    update();
  });
  setAttribute(Qt::WA_TransparentForMouseEvents, true);
  resize(sizeHint());
}

QSize AutoRangeButton::sizeHint() const {
  QFont f = font();
  f.setPixelSize(11);
  const int text = QFontMetrics(f).horizontalAdvance(l10n().settingsAuto());
  return QSize(10 + 14 + 4 + text + 10, 5 + 16 + 5);
}

void AutoRangeButton::poke() {
  fadeTo(true);
  hideTimer_.start();
}

void AutoRangeButton::hideNow() {
  hideTimer_.stop();
  fade_->stop();
  opacity_ = 0;
  visible_ = false;
  setAttribute(Qt::WA_TransparentForMouseEvents, true);
  update();
}

void AutoRangeButton::fadeTo(bool visible) {
  // Repeated pokes must not restart a fade already heading the same way.
  if (visible_ == visible) return;
  visible_ = visible;
  fade_->stop();
  fade_->setStartValue(opacity_);
  fade_->setEndValue(visible ? 1.0 : 0.0);
  fade_->start();
}

void AutoRangeButton::paintEvent(QPaintEvent*) {
  if (opacity_ <= 0.01) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(opacity_);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgba(0x73000000));
  p.drawRoundedRect(QRectF(rect()), 14, 14);
  paintVizIcon(p, QRectF(10, (height() - 14) / 2.0, 14, 14), 0xE14B, Qt::white);
  QFont f = font();
  f.setPixelSize(11);
  p.setFont(f);
  p.setPen(Qt::white);
  // The text starts after the left margin, icon and gap counted in sizeHint(): 10 + 14 + 4 = 28.
  p.drawText(QRectF(28, 0, width() - 28 - 8, height()), Qt::AlignVCenter | Qt::AlignLeft,
             l10n().settingsAuto());
}

void AutoRangeButton::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) emit clicked();
}
