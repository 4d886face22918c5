/*
 * Turns the playback state it is handed into a painted slider, and pointer, keyboard and screen
 * reader input into seek requests. setState stores the numbers and sends the mark to the new
 * position through glide_, whose callback writes shown_ and repaints; paintEvent places the thumb
 * from shown_. While drag_ holds a value the pointer decides shown_, so incoming states still
 * update the numbers but leave the thumb alone. A seek is emitted as seekRequested and does not
 * touch position_, which changes when a later setState brings it.
 */
#include "player/player_seek_bar.h"

#include "l10n/app_localizations.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "player/player_gestures.h"
#include "player/progress_glide.h"
#include "ui/accessible_roles.h"
#include "ui/theme.h"

namespace {
constexpr int kSliderH = 24;
}

PlayerSeekBar::PlayerSeekBar(QWidget* parent)
    : QWidget(parent), glide_(new ProgressGlide(this, [this](double v) {
        shown_ = v;
        update();
      })) {
  setObjectName(QStringLiteral("ps-seek-bar"));
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(l10n().transportSeek());
  a11y::setRole(this, QAccessible::Slider);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize PlayerSeekBar::sizeHint() const { return QSize(320, kSliderH + fontMetrics().height() + 2); }

QSize PlayerSeekBar::minimumSizeHint() const { return QSize(120, sizeHint().height()); }

// The 3 px track is centred on the slider's 24 px, so its top is at 12 - 1.5 = 10.5. The width
// stays at 1 or more, so secondsAt can divide by it in a very narrow widget.
QRectF PlayerSeekBar::trackRect() const {
  return QRectF(kSidePad, kSliderH / 2.0 - 1.5, std::max(1, width() - 2 * kSidePad), 3);
}

// In a widget 320 px wide the track starts at 16 and is 288 px long: x = 160 gives (160 - 16) /
// 288 = 0.5, half the duration. A pointer past either end gives 0 or the duration.
double PlayerSeekBar::secondsAt(double x) const {
  const QRectF t = trackRect();
  return std::clamp((x - t.left()) / t.width(), 0.0, 1.0) * std::max(0.0, duration_);
}

QString PlayerSeekBar::elapsedText() const {
  return playergestures::playerTime(drag_.value_or(elapsed_));
}

QString PlayerSeekBar::totalText() const {
  return playergestures::playerTotal(duration_, infinite_);
}

void PlayerSeekBar::setState(double position, double elapsed, double duration, bool infinite,
                             const QString& backend) {
  // Compared before the fields are overwritten. An unchanged state ends after setEnabled, without
  // a repaint, a glide or a value event for screen readers.
  const bool same = position == position_ && elapsed == elapsed_ && duration == duration_ &&
                    infinite == infinite_ && backend == backend_;
  position_ = position;
  elapsed_ = elapsed;
  duration_ = duration;
  infinite_ = infinite;
  backend_ = backend;
  setEnabled(seekable());
  if (same) return;
  if (QAccessible::isActive()) {
    QAccessibleValueChangeEvent event(this, position_);
    QAccessible::updateAccessibility(&event);
  }
  // std::clamp needs an upper bound not below the lower one, which seekable() ensures by asking
  // for a duration above 0.
  if (!drag_) animateTo(seekable() ? std::clamp(position, 0.0, duration) : 0.0);
  update();
}

// Tells the glide how many pixels a second of track takes: 288 px over 240 s is 1.2 px, so a step
// of 1 s is small enough to be shown at once.
void PlayerSeekBar::animateTo(double target) {
  glide_->moveTo(shown_, target, duration_ > 0 ? trackRect().width() / duration_ : 0.0, 1.0);
}

void PlayerSeekBar::mousePressEvent(QMouseEvent* e) {
  emit pointerDown();
  if (e->button() != Qt::LeftButton || !seekable()) return QWidget::mousePressEvent(e);
  e->accept();
  // A running glide would go on writing shown_ and pull the thumb away from the pointer.
  glide_->stop();
  drag_ = secondsAt(e->position().x());
  shown_ = *drag_;
  update();
}

void PlayerSeekBar::mouseMoveEvent(QMouseEvent* e) {
  if (!drag_) return QWidget::mouseMoveEvent(e);
  drag_ = secondsAt(e->position().x());
  shown_ = *drag_;
  update();
}

void PlayerSeekBar::mouseReleaseEvent(QMouseEvent* e) {
  if (!drag_) return QWidget::mouseReleaseEvent(e);
  const double v = secondsAt(e->position().x());
  // Cleared before the signal, so a setState made by a slot in answer may move the mark again.
  // shown_ stays at the released place until then.
  drag_.reset();
  shown_ = v;
  update();
  emit seekRequested(v);
}

void PlayerSeekBar::keyPressEvent(QKeyEvent* e) {
  // Counted from position_, not from shown_, so a key pressed during a glide starts from the real
  // position.
  const auto to = playergestures::seekKeyTarget(e->key(), e->modifiers(), position_, duration_);
  if (!seekable() || !to) return QWidget::keyPressEvent(e);
  e->accept();
  emit seekRequested(*to);
}

QString PlayerSeekBar::accessibleValueText() const {
  return elapsedText() + QStringLiteral(" / ") + totalText();
}

void PlayerSeekBar::setAccessibleValue(double seconds) {
  if (seekable()) emit seekRequested(std::clamp(seconds, 0.0, duration_));
}

void PlayerSeekBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor accent = palette().color(QPalette::Highlight);
  const QColor ink = palette().color(QPalette::WindowText);
  const QRectF t = trackRect();
  // seekable() is tested first, as a duration of 0 would make the division meaningless.
  const double f = seekable() ? std::clamp(shown_ / duration_, 0.0, 1.0) : 0.0;
  p.setPen(Qt::NoPen);
  p.setBrush(withOpacity(ink, isEnabled() ? 0.24 : 0.12));
  p.drawRoundedRect(t, 1.5, 1.5);
  if (isEnabled()) {
    p.setBrush(accent);
    p.drawRoundedRect(QRectF(t.left(), t.top(), t.width() * f, t.height()), 1.5, 1.5);
    const double r = (drag_ || hasFocus()) ? 8 : 6;
    if (hasFocus()) {
      p.setBrush(withOpacity(accent, 0.2));
      p.drawEllipse(QPointF(t.left() + t.width() * f, t.center().y()), r + 6, r + 6);
    }
    p.setBrush(accent);
    p.drawEllipse(QPointF(t.left() + t.width() * f, t.center().y()), r, r);
  }
  // The times and the back-end under the slider.
  QFont small = font();
  small.setPointSizeF(small.pointSizeF() * 0.85);
  p.setFont(small);
  const QFontMetrics fm(small);
  const QRectF row(24, kSliderH - 2, width() - 48, fm.height() + 2);
  // Opaque roles of the palette: the tinted one is made readable on the player's colours,
  // which a faded ink is not.
  p.setPen(ink);
  const QString left = elapsedText(), right = totalText();
  const int lw = fm.horizontalAdvance(left), rw = fm.horizontalAdvance(right);
  p.drawText(row, Qt::AlignLeft | Qt::AlignVCenter, left);
  p.drawText(row, Qt::AlignRight | Qt::AlignVCenter, right);
  // The name is centred, so it must clear the wider time on both sides: a row of 272 px with times
  // of 40 and 48 px leaves 272 - 96 - 24 = 152 px. At 10 px or less it is left out.
  const double mid = row.width() - 2 * std::max(lw, rw) - 24;
  if (mid > 10 && !backend_.isEmpty()) {
    p.setPen(palette().color(QPalette::PlaceholderText));
    p.drawText(QRectF(row.center().x() - mid / 2, row.top(), mid, row.height()), Qt::AlignCenter,
               fm.elidedText(backend_, Qt::ElideRight, int(mid)));
  }
}
