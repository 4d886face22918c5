/*
 * Draws a row of joined segments and turns clicks and arrow keys into a choice. segmentRect() is
 * the one source of the geometry: painting and hit testing both use it, so a click lands on the
 * segment that is seen there. User input ends in choose(), which checks the index, stores it and
 * emits chosen(); setSelected() is the silent way in for code that shows a stored value. Hover and
 * selection are plain indexes, with -1 for none.
 */
#include "settings/segmented_control.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include "settings/settings_icons.h"
#include "ui/theme.h"

namespace {
constexpr int kPad = 12;
constexpr int kIcon = 16;
constexpr int kIconGap = 6;
}  // namespace

SegmentedControl::SegmentedControl(const QList<Segment>& segments, bool compact, QWidget* parent)
    : QWidget(parent), segments_(segments), height_(compact ? 32 : 38) {
  setFocusPolicy(Qt::StrongFocus);
  a11y::setRole(this, QAccessible::ComboBox);
  setCursor(Qt::PointingHandCursor);
  // Without tracking, moves arrive only while a button is held, and the hover tint would not
  // follow the pointer.
  setMouseTracking(true);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Segments are equally wide, so the widest one sets the width of all. A 40 px text with an icon
// needs 40 + 22 + 24 + 2 = 88 px, and three such segments ask for 266.
QSize SegmentedControl::sizeHint() const {
  int widest = 0;
  for (const Segment& s : segments_)
    widest = std::max(widest, fontMetrics().horizontalAdvance(s.text) +
                                  (s.icon ? kIcon + kIconGap : 0) + 2 * kPad + 2);
  return {widest * int(segments_.size()) + 2, height_};
}

QSize SegmentedControl::minimumSizeHint() const { return {24 * int(segments_.size()), height_}; }

// Both edges are cut from the same fractional width, so neighbours meet without gaps and the
// rounding is spread. At a width of 203 with 4 segments w is 50.5, the edges are 0, 50, 101, 151
// and 202, and the widths 50, 51, 50, 51.
QRect SegmentedControl::segmentRect(int index) const {
  const int n = std::max(1, count());
  const double w = (width() - 1) / double(n);
  return QRect(int(index * w), 0, int((index + 1) * w) - int(index * w), height() - 1);
}

int SegmentedControl::segmentAt(const QPoint& p) const {
  for (int i = 0; i < count(); ++i)
    if (segmentRect(i).contains(p)) return i;
  return -1;
}

void SegmentedControl::setSelected(int index) {
  if (index == selected_) return;
  selected_ = index;
  update();
}

// The range check also takes the -1 that segmentAt() gives for a point outside the segments. The
// selection is stored before the signal goes out, so a receiver that reads selected() sees the new
// one.
void SegmentedControl::choose(int index) {
  if (index < 0 || index >= count() || index == selected_) return;
  selected_ = index;
  update();
  if (QAccessible::isActive()) {
    QAccessibleValueChangeEvent event(this, index);
    QAccessible::updateAccessibility(&event);
  }
  emit chosen(index);
}

void SegmentedControl::paintEvent(QPaintEvent*) {
  const ColorScheme& s = Theme::current();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const double radius = outer.height() / 2;
  QPainterPath shape;
  shape.addRoundedRect(outer, radius, radius);
  p.save();
  p.setClipPath(shape);
  for (int i = 0; i < count(); ++i) {
    const QRect r = segmentRect(i);
    const bool on = i == selected_;
    // Selection outranks hover. With the focus here and nothing selected the first segment is
    // tinted, since either arrow key would choose it.
    if (on)
      p.fillRect(r, s.secondaryContainer);
    else if (i == hover_ || (hasFocus() && selected_ < 0 && i == 0))
      p.fillRect(r, withOpacity(s.onSurface, 0.08));
    const QColor fg = !isEnabled() ? withOpacity(s.onSurface, 0.38)
                      : on         ? s.onSecondaryContainer
                                   : s.onSurface;
    const Segment& seg = segments_[i];
    const int iconW = seg.icon ? kIcon + kIconGap : 0;
    const QString text =
        fontMetrics().elidedText(seg.text, Qt::ElideRight, std::max(0, r.width() - 2 * kPad - iconW));
    const int contentW = iconW + fontMetrics().horizontalAdvance(text);
    int x = r.center().x() - contentW / 2;
    if (seg.icon) {
      settingsicons::paint(p, QRectF(x, r.center().y() - kIcon / 2.0, kIcon, kIcon), seg.icon, fg);
      x += iconW;
    }
    p.setPen(fg);
    p.drawText(QRect(x, r.top(), r.right() - x, r.height()), Qt::AlignVCenter | Qt::AlignLeft, text);
    if (i > 0) {
      p.setPen(QPen(s.outline, 1));
      p.drawLine(QPointF(r.left() + 0.5, r.top()), QPointF(r.left() + 0.5, r.bottom() + 1));
    }
  }
  // The outline is drawn after the clip is lifted; inside it the outer half of the stroke would be
  // cut away.
  p.restore();
  p.setPen(QPen(hasFocus() ? s.primary : s.outline, hasFocus() ? 2 : 1));
  p.setBrush(Qt::NoBrush);
  p.drawPath(shape);
}

void SegmentedControl::mouseMoveEvent(QMouseEvent* e) {
  const int at = segmentAt(e->position().toPoint());
  if (at != hover_) {
    hover_ = at;
    update();
  }
}

void SegmentedControl::leaveEvent(QEvent*) {
  hover_ = -1;
  update();
}

void SegmentedControl::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) choose(segmentAt(e->position().toPoint()));
}

// At either end the clamped index equals the selection and choose() drops it. From -1 both keys
// arrive at 0.
void SegmentedControl::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Left)
    choose(std::max(0, selected_ - 1));
  else if (e->key() == Qt::Key_Right)
    choose(std::min(count() - 1, selected_ + 1));
  else
    QWidget::keyPressEvent(e);
}
