#pragma once
// What a person sees of a widget: its area grabbed from its window as painted, with the
// tints, sheets and overlays over and under it. The ground is the area's most common
// colour, the ink the colour that stands out most from it.

#include <QHash>
#include <QImage>
#include <QWidget>

#include "ui/theme.h"

inline QImage shownArea(QWidget* w) {
  QWidget* win = w->window();
  return win->grab(QRect(w->mapTo(win, QPoint()), w->size())).toImage();
}

inline QColor shownGround(const QImage& img) {
  QHash<QRgb, int> counts;
  QRgb best = 0;
  int most = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const int n = ++counts[img.pixel(x, y)];
      if (n > most) {
        most = n;
        best = img.pixel(x, y);
      }
    }
  return QColor::fromRgb(best);
}

// The contrast of a text's (or an icon's) ink against the ground it is drawn on.
inline double shownContrast(QWidget* w) {
  const QImage img = shownArea(w);
  const QColor ground = shownGround(img);
  double best = 1.0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      best = std::max(best, contrastRatio(QColor::fromRgb(img.pixel(x, y)), ground));
  return best;
}
