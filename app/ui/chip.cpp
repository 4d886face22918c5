/*
 * Draws a rounded button by hand on top of QAbstractButton, which keeps the text, the pressed
 * state and the clicked signal. The setters store a value, then ask for a new size, a repaint or
 * both. sizeHint and paintEvent work from the same padding constants and the same labelFont, so
 * the room one reserves is the room the other fills. The delete mark is no child widget:
 * deleteRect gives its place to both the painting and the mouse handler.
 */
#include "ui/chip.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "ui/app_icons.h"
#include "ui/theme.h"

namespace {
constexpr int kPadX = 10;
constexpr int kGap = 6;
constexpr int kDelete = 16;
}  // namespace

Chip::Chip(const QString& label, QWidget* parent) : QAbstractButton(parent) {
  setText(label);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setFocusPolicy(Qt::TabFocus);
  setAttribute(Qt::WA_Hover);
}

void Chip::setLabel(const QString& label) {
  setText(label);
  // A tooltip set for the former label is dropped; a caller that wants one sets it again after
  // this call.
  setToolTip(QString());
  updateGeometry();
  update();
}
void Chip::setIconCode(std::optional<uint> codePoint) {
  icon_ = codePoint;
  updateGeometry();
  update();
}
void Chip::setSelected(bool selected) {
  selected_ = selected;
  update();
}
void Chip::setDeletable(bool deletable) {
  deletable_ = deletable;
  updateGeometry();
  update();
}
void Chip::setCompact(bool compact) {
  compact_ = compact;
  updateGeometry();
}
void Chip::setLabelPointSize(double pt) {
  pointSize_ = pt;
  updateGeometry();
}
void Chip::setIconSize(int px) {
  iconPx_ = px;
  updateGeometry();
}

QFont Chip::labelFont() const {
  QFont f = font();
  if (pointSize_ > 0) f.setPointSizeF(pointSize_);
  return f;
}

QSize Chip::sizeHint() const {
  // Measured on this widget (its screen's resolution), with a little air against rounding.
  const QFontMetricsF fm(labelFont(), this);
  // A label 40.3 px wide gives 20 + 41 + 2 = 63. An icon of 14 px adds 20 and the delete mark 19,
  // so both together make 102.
  int w = kPadX * 2 + int(std::ceil(fm.horizontalAdvance(text()))) + 2;
  if (icon_) w += iconPx_ + kGap;
  if (deletable_) w += kDelete + kGap / 2;
  return {w, compact_ ? 28 : 32};
}

QRect Chip::deleteRect() const {
  // Reaches 2 px into the right padding. In a chip 100 px wide the mark starts at x = 76, while
  // paintEvent ends the label's room at 71.
  return QRect(width() - kPadX - kDelete + 2, (height() - kDelete) / 2, kDelete, kDelete);
}

void Chip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const ColorScheme& s = Theme::current();
  // An unselected chip lies on what is under it: its inks come from the palette, which a
  // surface in colours of its own (the player's tinted sheets) hands down. A selected one
  // paints its own fill and keeps the scheme's pair.
  const QPalette& pal = palette();
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath path;
  path.addRoundedRect(box, 8, 8);
  QColor fill = selected_ ? s.secondaryContainer : QColor(Qt::transparent);
  if (hover_ || hasFocus())
    fill = selected_ ? fill.darker(104) : withOpacity(pal.color(QPalette::WindowText), 0.06);
  // Comes after the hover and focus fill so that a disabled chip shows neither that nor the
  // selected fill.
  if (!isEnabled()) fill = Qt::transparent;
  p.fillPath(path, fill);
  if (!selected_) {
    p.setPen(QPen(pal.color(QPalette::Mid), 1));
    p.drawPath(path);
  }
  const QColor ink = !isEnabled() ? withOpacity(pal.color(QPalette::WindowText), 0.38)
                     : selected_  ? s.onSecondaryContainer
                                  : pal.color(QPalette::PlaceholderText);
  int x = kPadX;
  if (icon_) {
    AppIcons::paint(p, QRectF(x, (height() - iconPx_) / 2.0, iconPx_, iconPx_), *icon_,
                    selected_ ? ink : pal.color(QPalette::Highlight));
    x += iconPx_ + kGap;
  }
  p.setFont(labelFont());
  p.setPen(ink);
  const int right = width() - kPadX - (deletable_ ? kDelete + kGap / 2 : 0);
  const QFontMetricsF fm(p.font(), this);
  // The extra pixel keeps a label that just fits from being elided over a rounding difference.
  const QString shown = fm.horizontalAdvance(text()) <= right - x + 1
                            ? text()
                            : fm.elidedText(text(), Qt::ElideRight, right - x);
  p.drawText(QRect(x, 0, right - x + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
  if (deletable_) AppIcons::paint(p, QRectF(deleteRect()).adjusted(2, 2, -2, -2), 0xE168, ink);
}

void Chip::mouseReleaseEvent(QMouseEvent* e) {
  // isDown() requires that the press began on this chip and is still held over it. Returning
  // before the base handler is what keeps clicked from being emitted, so the pressed state has to
  // be cleared here.
  if (deletable_ && e->button() == Qt::LeftButton && deleteRect().contains(e->pos()) && isDown()) {
    setDown(false);
    emit deleteClicked();
    return;
  }
  QAbstractButton::mouseReleaseEvent(e);
}

void Chip::enterEvent(QEnterEvent*) {
  hover_ = true;
  update();
}
void Chip::leaveEvent(QEvent*) {
  hover_ = false;
  update();
}
