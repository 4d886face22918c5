/*
 * Turns pointer and key input into two ordered values and paints them as handles on a track. Input
 * first settles active_, then goes through moveHandle(), which snaps the value and stops it at the
 * other handle, and on to setValues(), the one place that changes lo_ and hi_ after construction,
 * repaints and emits. xOf() and valueAt() convert between values and pixels for painting and
 * hit-testing. Tab is taken in event(), before QWidget can use it to move the focus.
 */
#include "ui/range_slider.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "ui/theme.h"

namespace {
constexpr double kInset = 12;  // the handles' radius and some air
constexpr double kTrackY = 30;
}  // namespace

RangeSlider::RangeSlider(double minimum, double maximum, int divisions, QWidget* parent)
    : QWidget(parent),
      min_(minimum),
      max_(maximum),
      divisions_(divisions),
      lo_(minimum),
      hi_(maximum) {
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setCursor(Qt::PointingHandCursor);
}

double RangeSlider::snap(double v) const {
  v = std::clamp(v, min_, max_);
  if (divisions_ <= 0) return v;
  const double step = (max_ - min_) / divisions_;
  // Steps count from min_, not from zero: over 0 to 10 with 4 divisions the step is 2.5, and 6
  // gives round(2.4) = 2 steps, so 5.
  return min_ + std::round((v - min_) / step) * step;
}

void RangeSlider::setValues(double lower, double upper) {
  lower = snap(lower);
  upper = snap(upper);
  if (lower > upper) std::swap(lower, upper);
  // Both sides are already snapped, so an exact comparison is enough. Drags within one step end
  // here without a signal.
  if (lower == lo_ && upper == hi_) return;
  lo_ = lower;
  hi_ = upper;
  update();
  emit valuesChanged(lo_, hi_);
}

double RangeSlider::xOf(double v) const {
  const double w = width() - 2 * kInset;
  // An empty range would divide by zero; both handles then sit at the left end.
  return kInset + (max_ > min_ ? (v - min_) / (max_ - min_) * w : 0);
}

double RangeSlider::valueAt(double x) const {
  // The floor of 1 avoids dividing by zero in a very narrow widget. A press beyond the track gives
  // a value outside the range, which snap() clamps. At width 240 the track is 216 wide, so x = 120
  // gives the middle of the range.
  const double w = std::max(1.0, width() - 2 * kInset);
  return min_ + (x - kInset) / w * (max_ - min_);
}

void RangeSlider::moveHandle(int handle, double v) {
  v = snap(v);
  // With the handles at 2 and 5, dragging the lower one to 7 leaves it at 5. Passed on as it is, 7
  // would be swapped by setValues() and the upper value would move instead.
  if (handle == 0)
    setValues(std::min(v, hi_), hi_);
  else
    setValues(lo_, std::max(v, lo_));
}

void RangeSlider::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const ColorScheme& s = Theme::current();
  const double x0 = kInset, x1 = width() - kInset;
  p.setPen(QPen(s.surfaceContainerHighest, 4, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(x0, kTrackY), QPointF(x1, kTrackY));
  p.setPen(QPen(s.primary, 4, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(xOf(lo_), kTrackY), QPointF(xOf(hi_), kTrackY));
  p.setPen(Qt::NoPen);
  for (int h = 0; h < 2; ++h) {
    const double x = xOf(h == 0 ? lo_ : hi_);
    p.setBrush(s.primary);
    p.drawEllipse(QPointF(x, kTrackY), 9, 9);
    if (hasFocus() && h == active_) {
      p.setBrush(withOpacity(s.primary, 0.16));
      p.drawEllipse(QPointF(x, kTrackY), 14, 14);
    }
    if (dragging_ && h == active_) {
      const double v = h == 0 ? lo_ : hi_;
      const QString text = label_ ? label_(v) : QString::number(std::lround(v));
      QFont f = font();
      f.setPointSizeF(f.pointSizeF() * 0.85);
      p.setFont(f);
      const QFontMetrics fm(f);
      const double w = fm.horizontalAdvance(text) + 12;
      const QRectF bubble(std::clamp(x - w / 2, 0.0, width() - w), 0, w, 18);
      p.setBrush(s.primary);
      p.drawRoundedRect(bubble, 9, 9);
      p.setPen(s.onPrimary);
      p.drawText(bubble, Qt::AlignCenter, text);
      p.setPen(Qt::NoPen);
    }
  }
}

void RangeSlider::mousePressEvent(QMouseEvent* e) {
  const double x = e->position().x();
  const double dLo = std::abs(x - xOf(lo_)), dHi = std::abs(x - xOf(hi_));
  // Equal distances (handles on one spot): the side of the press decides.
  active_ = dLo < dHi ? 0 : dHi < dLo ? 1 : (x < xOf(lo_) ? 0 : 1);
  dragging_ = true;
  moveHandle(active_, valueAt(x));
  // Needed even when no value changed: the active handle and its label may have.
  update();
}

void RangeSlider::mouseMoveEvent(QMouseEvent* e) {
  if (dragging_) moveHandle(active_, valueAt(e->position().x()));
}

void RangeSlider::mouseReleaseEvent(QMouseEvent*) {
  dragging_ = false;
  update();
}

void RangeSlider::keyPressEvent(QKeyEvent* e) {
  const double step = divisions_ > 0 ? (max_ - min_) / divisions_ : (max_ - min_) / 100;
  const double v = active_ == 0 ? lo_ : hi_;
  switch (e->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
      moveHandle(active_, v - step);
      break;
    case Qt::Key_Right:
    case Qt::Key_Up:
      moveHandle(active_, v + step);
      break;
    default:
      QWidget::keyPressEvent(e);
      // Leaves without accepting, so a key the slider does not use can reach the parent.
      return;
  }
  e->accept();
}

int RangeSlider::tabTarget(const QKeyEvent* key) const {
  if (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab) return -1;
  // The keypad flag says where a key sits, so it is ignored; Ctrl, Alt or Meta with Tab is left to
  // others.
  const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
  if (mods & ~Qt::ShiftModifier) return -1;
  // Shift+Tab can arrive as Backtab or as Tab with Shift, and both count as going back.
  const bool back = key->key() == Qt::Key_Backtab || mods == Qt::ShiftModifier;
  if (!back && active_ == 0) return 1;
  if (back && active_ == 1) return 0;
  return -1;
}

bool RangeSlider::event(QEvent* e) {
  // Tab between the handles is the slider's own; past the last one it moves the focus on.
  if (e->type() == QEvent::ShortcutOverride || e->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(e);
    if (const int target = tabTarget(key); target >= 0) {
      // The override only claims the key. The handle changes on the key press that follows, so one
      // stroke moves it once.
      if (e->type() == QEvent::KeyPress) {
        active_ = target;
        update();
      }
      e->accept();
      return true;
    }
  }
  return QWidget::event(e);
}

void RangeSlider::focusInEvent(QFocusEvent* e) {
  // Focus gained in other ways, such as by a click, keeps the handle that was active.
  if (e->reason() == Qt::TabFocusReason) active_ = 0;
  if (e->reason() == Qt::BacktabFocusReason) active_ = 1;
  QWidget::focusInEvent(e);
  update();
}
