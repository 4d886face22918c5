#pragma once
// OutlinedVizText: text that stays readable over any picture (the visualizers' banners and
// the track card over them): each line a dark outline (a fifth of the size wide, black at
// 85 %) under a white fill at the given opacity with a soft dark shadow; letter spacing
// 0.2, line height 1.25 times the size, at most maxLines lines, the last one elided.
// A value type painted by its users; UI thread.

#include <QFont>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

struct OutlinedVizText {
  QString text;
  double fontSize = 13;
  int fontWeight = QFont::Medium;
  double opacity = 1.0;
  int maxLines = 1;
  Qt::Alignment textAlign = Qt::AlignLeft;

  QFont font(const QFont& base) const;
  double lineHeight() const { return fontSize * 1.25; }
  // The lines as broken to width (words kept whole where they fit; the last kept line
  // takes the rest of the text, elided).
  QStringList lines(const QFont& base, double width) const;
  // Paints from the top of box, each line aligned in its width; answers the height used.
  double paint(QPainter& p, const QRectF& box) const;
};
