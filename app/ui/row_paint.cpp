/*
 * Stateless painting helpers that draw straight onto the caller's painter. The hover disc and the
 * artwork placeholder save and restore the painter around their changes, while drawElided leaves
 * its font and pen set.
 */
#include "ui/row_paint.h"

#include <QPainter>
#include <QPainterPath>

#include "ui/app_icons.h"
#include "ui/theme.h"

QFont fontAt(const QFont& base, double pointSize, QFont::Weight weight) {
  QFont f = base;
  // A size of zero or less keeps the base font's own size.
  if (pointSize > 0) f.setPointSizeF(pointSize);
  f.setWeight(weight);
  return f;
}

int drawElided(QPainter& p, const QRect& rect, const QString& text, const QFont& font,
               const QColor& color, Qt::Alignment align) {
  if (rect.width() <= 0 || text.isEmpty()) return 0;
  const QFontMetrics fm(font);
  const QString shown = fm.elidedText(text, Qt::ElideRight, rect.width());
  p.setFont(font);
  p.setPen(color);
  p.drawText(rect, int(align), shown);
  // The cap keeps the answer within rect even where the elided string measures wider.
  return std::min(rect.width(), fm.horizontalAdvance(shown));
}

void paintRowHover(QPainter& p, const QRect& rect) {
  p.fillRect(rect, withOpacity(Theme::current().onSurface, 0.05));
}

void paintRowIconButton(QPainter& p, const QRect& rect, uint codePoint, const QColor& color,
                        int iconPx, bool hovered) {
  if (hovered) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(Theme::current().onSurface, 0.08));
    p.drawEllipse(QRectF(rect).adjusted(2, 2, -2, -2));
    p.restore();
  }
  // QRect::center() is a whole pixel, so the half moves the box onto the true middle of an
  // odd-sized rect: 35 px from 0 has centre 17, and a 20 px icon spans 7.5 to 27.5.
  const QRectF box(rect.center().x() - iconPx / 2.0 + 0.5, rect.center().y() - iconPx / 2.0 + 0.5,
                   iconPx, iconPx);
  AppIcons::paint(p, box, codePoint, color);
}

void paintArtworkPending(QPainter& p, const QRectF& rect, qreal radius) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(rect, radius, radius);
  p.fillPath(path, Theme::current().surfaceContainerHighest);
  p.restore();
}
