/*
 * Draws a clickable row from stored settings: the setters keep a value and schedule a repaint, a
 * new layout or both. paintEvent works inwards from both ends, the leading icon moving x right and
 * the trailing icon and text moving `right` left, and the title and subtitle share what remains.
 * Text, clicks and focus come from QAbstractButton.
 */
#include "ui/list_row.h"

#include <QPainter>

#include "ui/app_icons.h"
#include "ui/theme.h"

ListRow::ListRow(const QString& title, QWidget* parent) : QAbstractButton(parent) {
  setText(title);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Tab only: a mouse click does not take the focus, so it leaves no focus highlight behind.
  setFocusPolicy(Qt::TabFocus);
  setAttribute(Qt::WA_Hover);
}

void ListRow::setLeadingIcon(uint codePoint, std::optional<QColor> color, int px) {
  code_ = codePoint;
  codeColor_ = color;
  iconPx_ = px;
  update();
}
// Shares iconPx_ with the code point and does not clear it; when both are set, paintEvent draws
// the code point.
void ListRow::setLeadingQIcon(const QIcon& icon, int px) {
  qicon_ = icon;
  iconPx_ = px;
  update();
}
void ListRow::setLeadingAvatar(bool on) {
  avatar_ = on;
  update();
}
void ListRow::setSubtitle(const QString& subtitle) {
  subtitle_ = subtitle;
  updateGeometry();
  update();
}
void ListRow::setTrailingText(const QString& text) {
  trailing_ = text;
  update();
}
void ListRow::setTrailingIcon(uint codePoint, std::optional<QColor> color) {
  trailingIcon_ = codePoint;
  trailingColor_ = color;
  update();
}
void ListRow::setSelectedRow(bool selected) {
  selected_ = selected;
  update();
}
void ListRow::setHeavyWhenSelected(bool on) {
  heavyWhenSelected_ = on;
  update();
}
QFont::Weight ListRow::titleWeight() const {
  return selected_ && heavyWhenSelected_ ? QFont::DemiBold : QFont::Normal;
}
void ListRow::setDense(bool dense) {
  dense_ = dense;
  updateGeometry();
}
void ListRow::setIndent(int px) {
  indent_ = px;
  update();
}

// The vertical size policy is Fixed, so in a layout this height is the row's actual one, while 200
// is only a preferred width. It depends on dense_ and subtitle_, hence updateGeometry in their
// setters.
QSize ListRow::sizeHint() const {
  const int base = dense_ ? 48 : 56;
  return {200, subtitle_.isEmpty() ? base : base + 8};
}

void ListRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The palette, not the app's scheme: a sheet in its own colours (the player's tint) hands
  // its rows its palette.
  const QColor onSurface = palette().color(QPalette::WindowText);
  const QColor onSurfaceVariant = palette().color(QPalette::PlaceholderText);
  if (hover_ || hasFocus()) p.fillRect(rect(), withOpacity(onSurface, 0.06));
  int x = 16 + indent_;
  const bool hasIcon = code_ || !qicon_.isNull();
  if (hasIcon) {
    const QColor iconColor = codeColor_.value_or(onSurfaceVariant);
    // The circle widens the lead, not the icon: at 24 px the icon sits (40 - 24) / 2 = 8 px inside
    // it, and the title starts at 16 + 40 + 16 = 72 instead of 56, before any indent.
    const int lead = avatar_ ? std::max(40, iconPx_) : iconPx_;
    if (avatar_) {
      p.setPen(Qt::NoPen);
      p.setBrush(withOpacity(iconColor, 0.15));
      p.drawEllipse(QRect(x, (height() - lead) / 2, lead, lead));
    }
    const QRect box(x + (lead - iconPx_) / 2, (height() - iconPx_) / 2, iconPx_, iconPx_);
    if (code_)
      AppIcons::paint(p, box, *code_, iconColor);
    else
      qicon_.paint(&p, box);
    x += lead + 16;
  }
  int right = width() - 16;
  if (trailingIcon_) {
    AppIcons::paint(p, QRect(right - 20, (height() - 20) / 2, 20, 20), *trailingIcon_,
                    trailingColor_.value_or(onSurfaceVariant));
    right -= 20 + 12;
  }
  QFont f = font();
  if (!trailing_.isEmpty()) {
    QFont small = f;
    small.setPointSizeF(f.pointSizeF() * 0.85);
    p.setFont(small);
    p.setPen(onSurfaceVariant);
    // Measured in full and never elided: a long trailing text takes its room from the title.
    const int w = QFontMetrics(small).horizontalAdvance(trailing_);
    p.drawText(QRect(right - w, 0, w, height()), Qt::AlignVCenter | Qt::AlignRight, trailing_);
    right -= w + 12;
  }
  QFont titleFont = f;
  titleFont.setWeight(titleWeight());
  const QFontMetrics tm(titleFont);
  // Clamped at 0 for a row too narrow for its ends. From here on `width` hides QWidget::width().
  const int width = std::max(0, right - x);
  if (subtitle_.isEmpty()) {
    p.setFont(titleFont);
    p.setPen(onSurface);
    p.drawText(QRect(x, 0, width, height()), Qt::AlignVCenter | Qt::AlignLeft,
               tm.elidedText(text(), Qt::ElideRight, width));
    return;
  }
  QFont sub = f;
  sub.setPointSizeF(f.pointSizeF() * 0.88);
  const QFontMetrics sm(sub);
  // Both lines are centred as one block with a 2 px gap: heights of 20 and 17 make 39, so in a 56
  // px row y is 8 and the subtitle starts at 30.
  const int total = tm.height() + 2 + sm.height();
  const int y = (height() - total) / 2;
  p.setFont(titleFont);
  p.setPen(onSurface);
  p.drawText(QRect(x, y, width, tm.height()), Qt::AlignVCenter | Qt::AlignLeft,
             tm.elidedText(text(), Qt::ElideRight, width));
  p.setFont(sub);
  p.setPen(onSurfaceVariant);
  p.drawText(QRect(x, y + tm.height() + 2, width, sm.height()), Qt::AlignVCenter | Qt::AlignLeft,
             sm.elidedText(subtitle_, Qt::ElideRight, width));
}

void ListRow::enterEvent(QEnterEvent*) {
  hover_ = true;
  update();
}
void ListRow::leaveEvent(QEvent*) {
  hover_ = false;
  update();
}
