/*
 * Draws two stroke icons from proportions of the canvas, so they stay sharp at any size. The paint
 * functions hold the geometry, and PaintedIconEngine binds one of them to its inputs and picks the
 * colour for each draw. paint() draws straight onto the caller's painter and pixmap() onto a
 * transparent image, both through the same draw_ call.
 */
#include "ui/painted_icons.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <cmath>
#include <numbers>

void paintQueuePosition(QPainter& p, const QRectF& canvas, bool first, const QColor& color) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(canvas.topLeft());
  // The geometry is laid out on a 24-unit grid: a canvas 48 pixels wide gives s = 2, so the marked
  // row sits at y = 12 or 36 with a stroke 6 pixels thick.
  const double s = canvas.width() / 24.0;
  const int marked = first ? 0 : 2;
  const double rows[3] = {6 * s, 12 * s, 18 * s};
  for (int i = 0; i < 3; ++i) {
    QColor c = color;
    // Scales the caller's own alpha, so a translucent colour keeps the contrast between marked and
    // unmarked rows.
    if (i != marked) c.setAlphaF(color.alphaF() * 0.55f);
    p.setPen(QPen(c, (i == marked ? 3.0 : 1.6) * s, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(9 * s, rows[i]), QPointF(22 * s, rows[i]));
  }
  const double y = rows[marked];
  p.setPen(QPen(color, 2 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPolyline(
      QPolygonF({QPointF(1.5 * s, y - 3.5 * s), QPointF(5 * s, y), QPointF(1.5 * s, y + 3.5 * s)}));
  p.restore();
}

void paintWaveform(QPainter& p, const QRectF& canvas, int variant, const QColor& color) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(canvas.topLeft());
  const double m = std::min(canvas.width(), canvas.height());
  const double w = canvas.width();
  p.setPen(QPen(color, variant <= 1 ? 0.105 * m : 0.085 * m, Qt::SolidLine, Qt::RoundCap,
                Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  // The sin(pi t) envelope puts both ends of a trace on its centre line.
  auto trace = [&](double c, double a, double n, double phase) {
    // c is the centre line, a the height, n the number of waves. For the single trace on a
    // 100-pixel square, t = 0.5 gives 50 - 30 * 1 * 1 = 20, its highest point.
    QPainterPath path;
    for (int i = 0; i <= 56; ++i) {
      const double t = i / 56.0;
      const QPointF pt((0.1 + 0.8 * t) * w, c - a * std::sin(std::numbers::pi * t) *
                                                    std::sin(2 * std::numbers::pi * n * t + phase));
      i == 0 ? path.moveTo(pt) : path.lineTo(pt);
    }
    p.drawPath(path);
  };
  if (variant <= 1) {
    trace(0.5 * m, 0.3 * m, 2.5, 0);
  } else {
    trace(0.3 * m, 0.17 * m, 1.5, 0);
    // The half-turn phase makes the lower trace set off downwards while the upper one sets off
    // upwards.
    trace(0.7 * m, 0.17 * m, 2.5, std::numbers::pi);
  }
  p.restore();
}

QColor PaintedIconEngine::colourFor(QIcon::Mode mode) const {
  // A fixed colour ignores the mode, so such an icon does not dim when disabled. Otherwise the
  // palette is read at every draw and nothing is cached here.
  if (color_) return *color_;
  const QPalette pal = QGuiApplication::palette();
  return pal.color(mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active,
                   QPalette::WindowText);
}

void PaintedIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
                              QIcon::State) {
  draw_(*painter, rect, colourFor(mode));
}

QPixmap PaintedIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) {
  QPixmap pm(size);
  // A new pixmap's contents are undefined until it is filled.
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  draw_(p, QRectF(QPointF(0, 0), QSizeF(size)), colourFor(mode));
  return pm;
}

QIcon queuePositionIcon(bool first, std::optional<QColor> color) {
  // The QIcon takes ownership of the engine. The drawing's input is captured by value because the
  // engine outlives this call.
  return QIcon(new PaintedIconEngine(
      QStringLiteral("quaven.queue_position"),
      [first](QPainter& p, const QRectF& r, const QColor& c) {
        paintQueuePosition(p, r, first, c);
      },
      std::move(color)));
}

QIcon waveformIcon(int variant, std::optional<QColor> color) {
  return QIcon(new PaintedIconEngine(
      QStringLiteral("quaven.waveform"),
      [variant](QPainter& p, const QRectF& r, const QColor& c) { paintWaveform(p, r, variant, c); },
      std::move(color)));
}
