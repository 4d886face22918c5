/*
 * Breaks a text into at most maxLines lines and draws each as a glyph path, so that shadow,
 * outline and fill are layered from one shape. Breaking and painting both use the font that font()
 * derives from the base, so the breaks match what is drawn.
 */
#include "player/outlined_viz_text.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <cmath>

#include "ui/theme.h"

QFont OutlinedVizText::font(const QFont& base) const {
  QFont f = base;
  f.setPixelSize(std::max(1, int(std::lround(fontSize))));
  f.setWeight(QFont::Weight(fontWeight));
  f.setLetterSpacing(QFont::AbsoluteSpacing, 0.2);
  return f;
}

QStringList OutlinedVizText::lines(const QFont& base, double width) const {
  const QFont f = font(base);
  const QFontMetricsF fm(f);
  QStringList out;
  if (text.isEmpty() || maxLines < 1) return out;
  QTextLayout layout(text, f);
  layout.beginLayout();
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    // With maxLines 1 this holds on the first pass, so the whole text is elided without wrapping.
    if (int(out.size()) == maxLines - 1) {
      out << fm.elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, width);
      break;
    }
    out << text.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  return out;
}

double OutlinedVizText::paint(QPainter& p, const QRectF& box) const {
  const QFont f = font(p.font());
  const QFontMetricsF fm(f);
  const QStringList shown = lines(p.font(), box.width());
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  double y = box.top();
  for (const QString& l : shown) {
    const double w = fm.horizontalAdvance(l);
    double x = box.left();
    if (textAlign & Qt::AlignHCenter) x += (box.width() - w) / 2;
    if (textAlign & Qt::AlignRight) x += box.width() - w;
    // Centres the font's height in the line: at size 20 a line is 25 high, so a font 23 high with
    // ascent 18 has its baseline at y + 19.
    const double baseline = y + (lineHeight() - fm.height()) / 2 + fm.ascent();
    QPainterPath path;
    path.addText(QPointF(x, baseline), f, l);
    // The shadow: a blur of 4 drawn as widening faint strokes round the glyphs.
    for (int r = 4; r >= 1; --r)
      p.strokePath(path, QPen(withOpacity(Qt::black, 0.541 * opacity / 6), fontSize / 5 + 2 * r,
                              Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Stroked before the fill, because the pen straddles the glyph edge: at size 20 it is 4 wide,
    // and the fill covers the inner 2.
    p.strokePath(path, QPen(withOpacity(Qt::black, 0.85), fontSize / 5, Qt::SolidLine,
                            Qt::RoundCap, Qt::RoundJoin));
    p.fillPath(path, withOpacity(Qt::white, opacity));
    y += lineHeight();
  }
  p.restore();
  return y - box.top();
}
