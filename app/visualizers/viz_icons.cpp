/*
 * Paints the visualizer's icons by code point, as vectors in one colour. A code is looked up in
 * three places in turn: the app's shared icons, the path texts here, then the shapes drawn by hand
 * in a 24 by 24 grid; the first that has it wins, and a code found in none leaves the target as it
 * was. The hand-drawn shapes and their helpers share the painter's pen and brush, so each step
 * depends on the state the one before it left. vizIcon wraps the same painting as a QIcon.
 */
#include "visualizers/viz_icons.h"

#include "ui/app_icons.h"
#include "ui/icon_paths.h"

#include <QHash>

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// Takes its colour from the painter's current brush, so the brush must hold the icon colour when
// this is called. It leaves the pen off, ready for filled shapes.
void strokeLines(QPainter& p, std::initializer_list<QLineF> lines, double w = 2.0) {
  QPen pen(p.brush().color(), w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  for (const auto& l : lines) p.drawLine(l);
  p.setPen(Qt::NoPen);
}

// Draws four right angles, one per quadrant, mirrored by the signs sx and sy. For the upper left
// one, inward runs (4,9), (9,9), (9,4), with its elbow near the centre; outward runs (10,5),
// (5,5), (5,10), with its elbow near the edge.
void corners(QPainter& p, bool inward) {
  QPainterPath path;
  for (int sx : {-1, 1})
    for (int sy : {-1, 1}) {
      const double k = inward ? 3 : 7, d = inward ? 5 : -5;
      const QPointF c(12 + sx * k, 12 + sy * k);
      path.moveTo(c + QPointF(sx * d, 0));
      path.lineTo(c);
      path.lineTo(c + QPointF(0, sy * d));
    }
  // The brush colour has to be read before the next line, which resets the brush; without that
  // reset the open angles would be filled as triangles.
  p.setPen(QPen(p.brush().color(), 2.2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(path);
}

// x and y are the centre of the head; the stem rises 11 units from there, along the head's right
// side.
void note(QPainter& p, double x, double y) {
  p.drawEllipse(QPointF(x, y), 2.6, 2.1);
  p.drawRect(QRectF(x + 1.6, y - 11, 1.6, 11));
}

// The projectM controls' icons, in the shared path language (ui/icon_paths.h).
const char* projectmIconPath(uint cp) {
  switch (cp) {
    case 0xE0B7:  // projectM: sparkles
      return "M11 2l2.2 6.3L19.5 10.5l-6.3 2.2L11 19l-2.2-6.3L2.5 10.5l6.3-2.2z "
             "M18.5 15l1 2.5 2.5 1-2.5 1-1 2.5-1-2.5-2.5-1 2.5-1z";
    case 0xE3AE:  // locked
      return "+R5 10 14 11 R7 5 2 6 R15 5 2 6 R8 3 8 2";
    case 0xE3B0:  // unlocked
      return "+R5 10 14 11 R15 5 2 6 R8 3 8 2 R7 4 2 2.5";
    case 0xE09B:  // in order
      return "M3 11h13.2l-4.6-4.6L13 5l7 7-7 7-1.4-1.4 4.6-4.6H3z";
    case 0xE40B:  // mouse
      return "M6 9c0-4 2.5-6.5 6-6.5s6 2.5 6 6.5v6c0 4-2.5 6.5-6 6.5S6 19 6 15z R11.1 5 1.8 4.5";
    case 0xF134:  // pack
      return "M3 7l9-4.5L21 7v10.5L12 22l-9-4.5z R11.2 11 1.6 10 R4 7.4 16 1.4";
    case 0xE047:  // new playlist
      return "M3 3h18v18H3z R11 7 2 10 R7 11 10 2";
    case 0xEEA9:  // a preset
      return "M12 3l2 5.5L19.5 10.5 14 12.5 12 18l-2-5.5-5.5-2 5.5-2z";
    case 0xE5CB:  // previous
      return "M15.4 7.4 14 6l-6 6 6 6 1.4-1.4L10.8 12z";
    case 0xE5CC:  // next
      return "M8.6 7.4 10 6l6 6-6 6-1.4-1.4 4.6-4.6z";
    case 0xE3C9:  // edit
      return "M3 17.2V21h3.8L17.8 10l-3.8-3.8z M15.1 4.9l3.8 3.8 1.9-1.9-3.8-3.8z";
    case 0xE834:  // checked box
      return "M3 3h18v18H3z M10 17l-5-5 1.4-1.4 3.6 3.6 7.6-7.6L19 8z";
    case 0xE835:  // empty box
      return "M3 3h18v18H3z M5 5v14h14V5z";
    case 0xE872:  // delete
      return "+M6 7h12l-1 14H7z M9 3h6l1 2h4v2H4V5h4z";
    default:
      return nullptr;
  }
}

}  // namespace

void paintVizIcon(QPainter& p, const QRectF& r, uint cp, const QColor& color) {
  if (AppIcons::known(cp)) {
    AppIcons::paint(p, r, cp, color);
    return;
  }
  if (const char* text = projectmIconPath(cp)) {
    // Each path text is parsed once, on first use, and kept for the life of the program. The table
    // has no lock, so painting has to stay on one thread.
    static QHash<uint, QPainterPath> parsed;
    auto it = parsed.find(cp);
    if (it == parsed.end()) it = parsed.insert(cp, parseIconPath(text));
    AppIcons::fillPath(p, r, *it, color);
    return;
  }
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // The shorter side sets the scale and the grid is centred in the rectangle. For 48 by 24 at the
  // origin, s is 1 and the grid starts at (12, 0), leaving 12 free on either side.
  const double s = std::min(r.width(), r.height()) / 24.0;
  p.translate(r.center().x() - 12 * s, r.center().y() - 12 * s);
  p.scale(s, s);
  // The starting state for every case below is fill without outline. A case that strokes sets its
  // own pen and switches the brush off, and restore() at the end undoes whatever it changed.
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  switch (cp) {
    case 0xE236:  // bars
      for (auto rc : {QRectF(4, 11, 3.5, 9), QRectF(10.25, 4, 3.5, 16), QRectF(16.5, 8, 3.5, 12)})
        p.drawRoundedRect(rc, 0.8, 0.8);
      break;
    case 0xE2E0: {  // coloured bars
      const QColor c2 = color.lighter(140);
      p.drawRoundedRect(QRectF(4, 12, 3.5, 8), 0.8, 0.8);
      p.setBrush(c2);
      p.drawRoundedRect(QRectF(10.25, 6, 3.5, 14), 0.8, 0.8);
      p.setBrush(color);
      p.drawRoundedRect(QRectF(16.5, 9, 3.5, 11), 0.8, 0.8);
      p.drawEllipse(QPointF(12, 3.5), 1.5, 1.5);
      break;
    }
    case 0xE0EB:  // beam: thin rays
      strokeLines(p,
                  {QLineF(5, 20, 5, 12), QLineF(9, 20, 9, 6), QLineF(13, 20, 13, 3),
                   QLineF(17, 20, 17, 9), QLineF(21, 20, 21, 14)},
                  1.6);
      break;
    case 0xE59F:  // line
      p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.setBrush(Qt::NoBrush);
      p.drawPolyline(QPolygonF(
          {QPointF(3, 17), QPointF(8, 9), QPointF(12, 14), QPointF(16, 5), QPointF(21, 12)}));
      break;
    case 0xE0EA:  // ring
      p.setPen(QPen(color, 2));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(QPointF(12, 12), 7.5, 7.5);
      p.setPen(QPen(color, 1.4));
      p.drawEllipse(QPointF(12, 12), 3.5, 3.5);
      break;
    case 0xF0691:  // notes
      note(p, 7, 18);
      note(p, 15, 16);
      // The beam joins the two stems: it spans x 8.6 to 16.6, from the left edge of the first stem
      // to that of the second, and y 5 to 7.2, covering the first stem's top at 7.
      p.drawRect(QRectF(8.6, 5, 8, 2.2));
      break;
    case 0xE4BE:  // piano
    case 0xF48F: {
      p.setPen(QPen(color, 1.6));
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(QRectF(3, 4, 18, 16), 1.5, 1.5);
      p.setPen(Qt::NoPen);
      // The colour must be back in the brush before the keys are filled and before strokeLines,
      // which reads it from there.
      p.setBrush(color);
      for (double x : {7.0, 11.2, 15.4}) p.drawRect(QRectF(x, 4, 2.4, 9));
      // Each line continues a black key's middle down to the frame: the key at x 7 is 2.4 wide, so
      // its line stands at 8.2.
      strokeLines(
          p, {QLineF(8.2, 13, 8.2, 20), QLineF(12.4, 13, 12.4, 20), QLineF(16.6, 13, 16.6, 20)},
          1.0);
      break;
    }
    case 0xE5D5:  // falling notes
      for (auto rc : {QRectF(5, 3, 3, 7), QRectF(11, 8, 3, 6), QRectF(17, 4, 3, 9)})
        p.drawRoundedRect(rc, 1, 1);
      p.drawRect(QRectF(3, 17, 18, 3));
      break;
    case 0xE2E9:    // grid
    case 0xE2E8: {  // grid off
      p.setPen(QPen(color, 1.8));
      p.setBrush(Qt::NoBrush);
      p.drawRect(QRectF(4, 4, 16, 16));
      // The inner lines cut the 16 unit square into thirds: 4 + 16/3 is about 9.33, and 4 + 32/3
      // about 14.66.
      p.drawLine(QLineF(9.33, 4, 9.33, 20));
      p.drawLine(QLineF(14.66, 4, 14.66, 20));
      p.drawLine(QLineF(4, 9.33, 20, 9.33));
      p.drawLine(QLineF(4, 14.66, 20, 14.66));
      if (cp == 0xE2E8) p.drawLine(QLineF(3, 3, 21, 21));
      break;
    }
    case 0xE16A:  // close
      strokeLines(p, {QLineF(6, 6, 18, 18), QLineF(18, 6, 6, 18)}, 2.2);
      break;
    case 0xE2CB:
      corners(p, false);
      break;
    case 0xE2CC:
      corners(p, true);
      break;
    case 0xE290:  // glow
      p.drawEllipse(QPointF(12, 12), 4, 4);
      strokeLines(p,
                  {QLineF(12, 2.5, 12, 5), QLineF(12, 19, 12, 21.5), QLineF(2.5, 12, 5, 12),
                   QLineF(19, 12, 21.5, 12), QLineF(5.3, 5.3, 7, 7), QLineF(17, 17, 18.7, 18.7),
                   QLineF(5.3, 18.7, 7, 17), QLineF(17, 7, 18.7, 5.3)},
                  1.8);
      break;
    case 0xF162:  // light
      p.drawEllipse(QPointF(12, 9.5), 5.5, 5.5);
      p.drawRect(QRectF(9.5, 14, 5, 4));
      p.drawRoundedRect(QRectF(9.5, 19, 5, 2), 1, 1);
      break;
    case 0xE364: {  // label
      QPainterPath path;
      path.moveTo(3, 6);
      path.lineTo(16, 6);
      path.lineTo(21, 12);
      path.lineTo(16, 18);
      path.lineTo(3, 18);
      path.closeSubpath();
      p.drawPath(path);
      break;
    }
    case 0xE086:  // smooth
      p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
      p.setBrush(Qt::NoBrush);
      // drawArc counts in sixteenths of a degree, counter-clockwise from three o'clock: this arc
      // covers 30 to 150 degrees, the top, and the next 210 to 330, the bottom. The triangles
      // below sit as arrowheads at 150 and 330.
      p.drawArc(QRectF(4, 4, 16, 16), 30 * 16, 120 * 16);
      p.drawArc(QRectF(4, 4, 16, 16), 210 * 16, 120 * 16);
      p.setPen(Qt::NoPen);
      p.setBrush(color);
      p.drawPolygon(QPolygonF({QPointF(3, 9), QPointF(7.5, 9), QPointF(5, 13)}));
      p.drawPolygon(QPolygonF({QPointF(21, 15), QPointF(16.5, 15), QPointF(19, 11)}));
      break;
    case 0xF2D7:  // pin
      p.drawRect(QRectF(8, 3, 8, 2));
      p.drawPolygon(QPolygonF({QPointF(9, 5), QPointF(15, 5), QPointF(16, 12), QPointF(19, 14),
                               QPointF(5, 14), QPointF(8, 12)}));
      p.drawRect(QRectF(11.2, 14, 1.6, 7));
      break;
    case 0xE30D:  // opaque
      p.drawRoundedRect(QRectF(4, 4, 16, 16), 2, 2);
      break;
    case 0xF120:  // see-through
      p.setPen(QPen(color, 1.6));
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(QRectF(4, 4, 16, 16), 2, 2);
      p.setPen(Qt::NoPen);
      p.setBrush(color);
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
          if ((i + j) % 2 == 0) p.drawRect(QRectF(4 + i * 4, 4 + j * 4, 4, 4));
      break;
    case 0xE627:  // moving bar
      p.drawRect(QRectF(4, 5, 16, 2));
      p.drawRect(QRectF(4, 17, 16, 2));
      p.drawPolygon(QPolygonF({QPointF(8, 9), QPointF(16, 9), QPointF(12, 15)}));
      break;
    case 0xE69C:  // fixed bar
      p.drawRect(QRectF(4, 5, 16, 1.6));
      p.drawRect(QRectF(4, 10.5, 16, 3));
      p.drawRect(QRectF(4, 17.4, 16, 1.6));
      break;
    case 0xE2BE: {  // text size
      QFont f;
      // Font sizes are in grid units, as the painter is scaled: 17 comes out as 34 pixels in a 48
      // pixel icon.
      f.setPixelSize(17);
      f.setBold(true);
      p.setFont(f);
      // Text is drawn with the pen, which is still off at this point; without this line no letter
      // would appear.
      p.setPen(color);
      p.drawText(QRectF(1, 2, 14, 20), Qt::AlignCenter, QStringLiteral("T"));
      f.setPixelSize(11);
      p.setFont(f);
      p.drawText(QRectF(12, 8, 11, 14), Qt::AlignCenter, QStringLiteral("T"));
      break;
    }
    case 0xE6AF:  // columns
      for (double x : {4.0, 10.25, 16.5}) p.drawRoundedRect(QRectF(x, 5, 3.5, 14), 0.8, 0.8);
      break;
    case 0xE46B:  // palette
      p.drawEllipse(QPointF(12, 12), 9, 9);
      p.setBrush(Qt::black);
      // From here on, painting erases: DestinationOut removes the target's pixels by the source's
      // alpha, so the five dots become holes in the disc. Only the brush's full opacity matters,
      // not that it is black.
      p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
      for (auto pt : {QPointF(8, 9), QPointF(12, 7), QPointF(16, 9), QPointF(16.5, 13.5)})
        p.drawEllipse(pt, 1.6, 1.6);
      p.drawEllipse(QPointF(10, 16), 2.4, 2.4);
      break;
    case 0xE14B: {  // auto
      QFont f;
      f.setPixelSize(15);
      f.setBold(true);
      p.setFont(f);
      p.setPen(color);
      p.drawText(QRectF(0, 0, 24, 24), Qt::AlignCenter, QStringLiteral("A"));
      p.setPen(QPen(color, 1.6));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(QPointF(12, 12), 10, 10);
      break;
    }
    default:
      // Leaves by break, not return, so that restore() still matches the save() above.
      break;
  }
  p.restore();
}

QIcon vizIcon(uint cp, const QColor& color, int size) {
  // The colour is captured by value, so the painting callback does not depend on the caller's
  // reference staying alive.
  return AppIcons::paintedIcon(size, [cp, color](QPainter& p, const QRectF& square) {
    paintVizIcon(p, square, cp, color);
  });
}
