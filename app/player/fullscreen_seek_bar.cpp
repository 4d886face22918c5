/*
 * Draws a seek bar with its two times and turns mouse, key and screen-reader input into seek
 * requests. It does not change the playback position itself: it emits seekRequested and relies on
 * its user to call setState. position_ is the last reported position, shown_ what the line draws,
 * and drag_ holds a value only during a drag. While it does, the left label and the line follow
 * the drag instead of the playback.
 */
#include "player/fullscreen_seek_bar.h"

#include "l10n/app_localizations.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "player/player_chrome.h"
#include "player/player_gestures.h"
#include "player/progress_glide.h"
#include "ui/theme.h"

FullscreenSeekBar::FullscreenSeekBar(QWidget* parent)
    : QWidget(parent), glide_(new ProgressGlide(this, [this](double v) {
        shown_ = v;
        update(hitRect());
      })) {
  setAttribute(Qt::WA_TranslucentBackground);
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(l10n().transportSeek());
  a11y::setRole(this, QAccessible::Slider);
}

QFont FullscreenSeekBar::timeFont(int size) const {
  QFont f = font();
  f.setPixelSize(size);
  f.setWeight(QFont::DemiBold);
  return f;
}

// Measured on fixed wide texts, not the current ones, so the bar does not shift as the digits
// change.
int FullscreenSeekBar::labelWidth() const {
  const QFontMetrics fm(timeFont(11));
  return std::max(fm.horizontalAdvance(QStringLiteral("88:88:88")),
                  fm.horizontalAdvance(QStringLiteral("∞ (88:88)"))) +
         4;
}

QSize FullscreenSeekBar::sizeHint() const {
  return QSize(2 * labelWidth() + 12 + kBarWidth, kBubbleRoom + kHitHeight);
}

QRect FullscreenSeekBar::hitRect() const {
  return QRect(labelWidth() + 6, height() - kHitHeight, kBarWidth, kHitHeight);
}

double FullscreenSeekBar::secondsAt(double x) const {
  return std::clamp(x / kBarWidth, 0.0, 1.0) * duration_;
}

QString FullscreenSeekBar::elapsedText() const {
  return playergestures::compactTime(drag_.value_or(elapsed_));
}

QString FullscreenSeekBar::totalText() const {
  return playergestures::compactTotal(duration_, infinite_);
}

void FullscreenSeekBar::setState(double position, double elapsed, double duration, bool infinite) {
  position_ = position;
  elapsed_ = elapsed;
  duration_ = duration;
  infinite_ = infinite;
  if (QAccessible::isActive()) {
    QAccessibleValueChangeEvent event(this, position_);
    QAccessible::updateAccessibility(&event);
  }
  // During a drag the new state is stored but the line stays with the pointer; release or Escape
  // then glides it to position_.
  if (!drag_) animateTo(duration > 0 ? std::clamp(position, 0.0, duration) : 0.0);
  update();
}

void FullscreenSeekBar::animateTo(double target) {
  // The third argument is the bar's pixels per second: 148 px over 296 s gives 0.5; an unknown
  // length gives 0.
  glide_->moveTo(shown_, target, duration_ > 0 ? hitRect().width() / duration_ : 0.0, 1.0);
}

void FullscreenSeekBar::mousePressEvent(QMouseEvent* e) {
  // Comes before the tests, so a press that cannot seek is reported too.
  emit pointerDown();
  if (e->button() != Qt::LeftButton || !(duration_ > 0) ||
      !hitRect().contains(e->position().toPoint()))
    return QWidget::mousePressEvent(e);
  e->accept();
  pressed_ = true;
  pressX_ = e->position().x();
  emit seekRequested(secondsAt(pressX_ - hitRect().left()));
}

void FullscreenSeekBar::mouseMoveEvent(QMouseEvent* e) {
  if (!pressed_) return QWidget::mouseMoveEvent(e);
  const double x = e->position().x();
  // Less than 3 px of movement is still a click, which the press has already served. Once a drag
  // has begun, moving back does not end it.
  if (!drag_ && std::abs(x - pressX_) < 3) return;
  drag_ = secondsAt(x - hitRect().left());
  // A glide still running would overwrite shown_ with its next step.
  glide_->stop();
  shown_ = *drag_;
  update();
}

void FullscreenSeekBar::mouseReleaseEvent(QMouseEvent* e) {
  if (!pressed_) return QWidget::mouseReleaseEvent(e);
  pressed_ = false;
  // Cleared before the signal, so that a setState call made by a receiver moves the line again. A
  // plain click leaves v empty and does not seek twice.
  const std::optional<double> v = std::exchange(drag_, std::nullopt);
  update();
  if (v) emit seekRequested(*v);
  animateTo(duration_ > 0 ? std::clamp(position_, 0.0, duration_) : 0.0);
}

void FullscreenSeekBar::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape && drag_) {
    // A cancelled drag seeks nothing; the line goes back to the playback position.
    drag_.reset();
    // With this cleared, later moves and the release of the held button go to the base class and
    // seek nothing.
    pressed_ = false;
    animateTo(duration_ > 0 ? std::clamp(position_, 0.0, duration_) : 0.0);
    update();
    e->accept();
    return;
  }
  const auto to = playergestures::seekKeyTarget(e->key(), e->modifiers(), position_, duration_);
  if (!to || drag_) return QWidget::keyPressEvent(e);
  e->accept();
  emit seekRequested(*to);
}

QString FullscreenSeekBar::accessibleValueText() const {
  return elapsedText() + QStringLiteral(" / ") + totalText();
}

void FullscreenSeekBar::setAccessibleValue(double seconds) {
  if (duration_ > 0) emit seekRequested(std::clamp(seconds, 0.0, duration_));
}

void FullscreenSeekBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRect hit = hitRect();
  const QFont small = timeFont(11);
  const QFontMetrics fm(small);
  const double baseline = hit.center().y() + fm.capHeight() / 2.0;
  const QString left = elapsedText(), right = totalText();
  paintOutlinedText(p, QPointF(hit.left() - 6 - fm.horizontalAdvance(left), baseline), left, small,
                    11 / 4.5);
  // QRect::right() is one less than left plus width, hence the + 1.
  paintOutlinedText(p, QPointF(hit.right() + 1 + 6, baseline), right, small, 11 / 4.5);

  // The line in its thin dark frame.
  const QRectF line(hit.left(), hit.center().y() - 2, kBarWidth, 4);
  p.setPen(QPen(withOpacity(Qt::black, 0.65), 1));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(line.adjusted(-1, -1, 1, 1), 4, 4);
  QPainterPath clip;
  clip.addRoundedRect(line, 2, 2);
  p.setClipPath(clip);
  const double f = duration_ > 0 ? std::clamp(shown_ / duration_, 0.0, 1.0) : 0.0;
  // Rounds to thousandths: a fraction of 0.25 gives 250, which puts the split 37 px from the left.
  const int filled = std::clamp(int(std::lround(f * 1000)), 0, 1000);
  const double split = line.left() + line.width() * filled / 1000.0;
  p.fillRect(QRectF(line.left(), line.top(), split - line.left(), line.height()),
             withOpacity(Qt::white, 0.9));
  p.fillRect(QRectF(split, line.top(), line.right() - split, line.height()),
             withOpacity(Qt::white, 0.25));
  // The bubble lies above the line and would be cut away by the clip.
  p.setClipping(false);

  if (drag_ && duration_ > 0) {
    const QFont big = timeFont(15);
    const QString t = playergestures::compactTime(*drag_);
    const double w = QFontMetrics(big).horizontalAdvance(t);
    const double cx = hit.left() + std::clamp(*drag_ / duration_, 0.0, 1.0) * kBarWidth;
    paintOutlinedText(p, QPointF(cx - w / 2, hit.top() - 26 + QFontMetrics(big).ascent()), t, big,
                      15 / 4.5);
  }
}
