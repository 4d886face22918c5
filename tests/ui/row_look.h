#pragma once
// Whether a row shows a mark of a colour at its end (the last 48 px), as a check of a chosen
// row: a dozen pixels or more within a small distance of the colour.

#include <QColor>
#include <QImage>
#include <QWidget>
#include <cstdlib>

inline bool rowEndsWithMark(QWidget* row, const QColor& colour) {
  const QImage end = row->grab(QRect(row->width() - 48, 0, 48, row->height()))
                         .toImage()
                         .convertToFormat(QImage::Format_ARGB32);
  int inked = 0;
  for (int y = 0; y < end.height(); ++y)
    for (int x = 0; x < end.width(); ++x) {
      const QColor c = end.pixelColor(x, y);
      inked += std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                   std::abs(c.blue() - colour.blue()) <
               30;
    }
  return inked >= 12;
}
