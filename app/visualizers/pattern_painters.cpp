/*
 * Paints pattern rows, header and volume bars from plain data, keeping no state between calls.
 * paintPattern clips, fills the background and picks a scroll mode, whose function chooses the
 * rows and hands each one to paintRow, which draws its cells and separators. The fixed mode uses
 * locate to run on into neighbouring orders, while the moving mode stays inside one order. The
 * entry points save and restore the painter, and the helpers rely on the font set before them.
 */
#include "visualizers/pattern_painters.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace pattern_paint {

namespace {

const PatternCell kEmptyCell{};

QFont cellFont(double size = 11, int weight = QFont::Normal) {
  QFont f(QStringLiteral("monospace"));
  f.setStyleHint(QFont::Monospace);
  f.setPixelSize(int(size));
  f.setWeight(QFont::Weight(weight));
  return f;
}

QColor dim(QColor c, bool dimmed) {
  if (dimmed) c.setAlphaF(0.32f);
  return c;
}

// y is the top of the row, not the baseline: the font's line is centred in the 15 px row and its
// ascent added. With a height of 13 and an ascent of 10, the baseline falls at y + 1 + 10.
void drawText(QPainter& p, double x, double y, const QString& text, const QColor& color) {
  const QFontMetricsF fm(p.font());
  p.setPen(color);
  p.drawText(QPointF(x, y + (kRowHeight - fm.height()) / 2 + fm.ascent()), text);
}

// From 3 px up the separator gets a bevel: a darker first pixel, a lighter last one and the plain
// colour on the w - 2 between. Below 3 px that would leave no middle, so it is drawn flat.
void paintSeparator(QPainter& p, const PatternPalette& pal, double x, double y, double h) {
  const double w = pal.separatorWidth;
  const QColor sep = QColor::fromRgba(pal.separator);
  if (w < 3) {
    p.fillRect(QRectF(x, y, w, h), sep);
    return;
  }
  p.fillRect(QRectF(x, y, 1, h), shiftColor(sep, -0.5));
  p.fillRect(QRectF(x + 1, y, w - 2, h), sep);
  p.fillRect(QRectF(x + w - 1, y, 1, h), shiftColor(sep, 0.5));
}

// Fields sit at fixed offsets from x: note 0, instrument 30, volume 50, effect 70. An override
// replaces every colour of the cell, the one for empty fields included.
void paintCell(QPainter& p, const PatternCell& cell, double x, double y, bool dimmed,
               std::optional<QRgb> override, const PatternPalette& pal) {
  auto col = [&](QRgb c) { return dim(QColor::fromRgba(override.value_or(c)), dimmed); };
  drawText(p, x, y, noteText(cell.note), col(cell.note == -1 ? pal.empty : pal.note));
  drawText(p, x + 30, y, hex2(cell.instrument),
           col(cell.instrument < 0 ? pal.empty : pal.instrument));
  drawText(p, x + 50, y, hex2(cell.volume), col(cell.volume < 0 ? pal.empty : pal.volume));
  if (cell.effects.isEmpty()) {
    drawText(p, x + 70, y, QStringLiteral("..."), col(pal.empty));
    return;
  }
  const PatternFx& fx = cell.effects.first();
  drawText(p, x + 70, y, fx.text, col(pal.effect));
  QString value = QString::number(fx.value, 16).toUpper().rightJustified(2, QLatin1Char('0'));
  // Only the first effect fits in the column; the plus sign tells that the cell has more.
  if (cell.effects.size() > 1) value += QLatin1Char('+');
  // The value follows the effect text at an assumed 6.6 px per character, so after a one-character
  // text it starts at x + 76.6.
  drawText(p, x + 70 + 6.6 * fx.text.size(), y, value, col(pal.effectValue.value_or(pal.effect)));
}

void paintRow(QPainter& p, double, const PatternSong& song, RowLoc loc, double y, bool dimmed,
              bool current, const PatternPalette& pal) {
  // An order outside the list gives pattern -1 and so an empty cell list: the row number is still
  // drawn, but no channels.
  const int pattern = song.orders.value(loc.order, -1);
  static const QList<PatternCell> kNone;
  const QList<PatternCell>& cells =
      pattern >= 0 && pattern < song.patterns.size() ? song.patterns[pattern] : kNone;
  // Every fourth row is tinted, and every sixteenth gets a second coat, which makes a translucent
  // tint stronger. The current row is left out because its cursor bar is already painted and the
  // tint would cover it.
  if (!current && loc.row % 4 == 0) {
    p.fillRect(QRectF(0, y, contentWidth(song.channels), kRowHeight),
               QColor::fromRgba(pal.beatTint));
    if (loc.row % 16 == 0)
      p.fillRect(QRectF(0, y, contentWidth(song.channels), kRowHeight),
                 QColor::fromRgba(pal.beatTint));
  }
  const std::optional<QRgb> override = current ? pal.cursorText : std::nullopt;
  const QRgb rowColor = loc.row % 4 == 0 ? pal.rowNumberBeat : pal.rowNumber;
  drawText(p, 4, y, hex2(loc.row), dim(QColor::fromRgba(override.value_or(rowColor)), dimmed));
  if (cells.isEmpty()) return;
  for (int c = 0; c < song.channels; ++c) {
    // Cells are stored row by row: with 4 channels, row 2 and channel 3 give index 11. An index
    // past the end of a short pattern draws an empty cell.
    const qsizetype i = qsizetype(loc.row) * song.channels + c;
    const PatternCell& cell = i >= 0 && i < cells.size() ? cells[i] : kEmptyCell;
    const double x = kRowNumberWidth + kChannelWidth * c;
    paintCell(p, cell, x + 4, y, dimmed, override, pal);
    paintSeparator(p, pal, x, y, kRowHeight);
  }
}

// The playing row is centred by placing its top 7.5 px, half a row, above the middle. At a height
// of 300, top is 142.5, so 11 rows above and 12 below are tried, the extra one on each side
// covering partly visible rows. Rows of another order are dimmed. The bar is filled first so that
// the text lies on top of it.
void paintFixed(QPainter& p, QSizeF size, const PatternSong& song, int order, int row,
                const PatternPalette& pal) {
  const double top = size.height() / 2 - 7.5;
  const int above = int(std::ceil(top / kRowHeight)) + 1;
  const int below = int(std::ceil((size.height() - top) / kRowHeight)) + 1;
  p.fillRect(QRectF(0, top, size.width(), kRowHeight), QColor::fromRgba(pal.cursorBar));
  for (int d = -above; d <= below; ++d) {
    const auto loc = locate(song, order, row, d);
    if (!loc) continue;
    paintRow(p, size.width(), song, *loc, top + kRowHeight * d, loc->order != order, d == 0, pal);
  }
}

// Rows stand still until the bar reaches the bottom, then scroll one at a time. With 20 visible
// rows, row 5 keeps first at 0, while row 30 makes it 11 and puts the bar in the last visible
// slot.
void paintMoving(QPainter& p, QSizeF size, const PatternSong& song, int order, int row,
                 const PatternPalette& pal) {
  const int n = rowsOf(song, order);
  if (n <= 0) return;
  const int visible = std::max(1, int(std::floor(size.height() / kRowHeight)));
  const int first = std::min(std::max(0, row - visible + 1), std::max(0, n - visible));
  p.fillRect(QRectF(0, kRowHeight * (row - first), size.width(), kRowHeight),
             QColor::fromRgba(pal.cursorBar));
  // Tests the row's top edge, so a row cut off by the bottom edge is still drawn.
  for (int r = first; r < n && kRowHeight * (r - first) < size.height(); ++r)
    paintRow(p, size.width(), song, {order, r}, kRowHeight * (r - first), false, r == row, pal);
}

void paintCornerLabels(QPainter& p, int channels, const PatternPalette& pal) {
  p.setFont(cellFont(15, QFont::Bold));
  const QFontMetricsF fm(p.font());
  for (int c = 0; c < channels; ++c) {
    const QString t = QString::number(c + 1);
    const double x = kRowNumberWidth + kChannelWidth * c + 4;
    // A nearly opaque black copy, one pixel right and down, keeps the number readable over the
    // rows.
    p.setPen(QColor::fromRgba(0xE6000000));
    p.drawText(QPointF(x + 1, 2 + 1 + fm.ascent()), t);
    p.setPen(QColor::fromRgba(pal.headerText));
    p.drawText(QPointF(x, 2 + fm.ascent()), t);
  }
}

}  // namespace

double contentWidth(int channels) { return kRowNumberWidth + kChannelWidth * channels; }

// Notes count semitones from 0, so 61 gives "C#5" (61 % 12 = 1, 61 / 12 = 5). The values -2 to -4
// have marks of their own, and other negative values show as empty.
QString noteText(int note) {
  switch (note) {
    case -2:
      return QStringLiteral("===");
    case -3:
      return QStringLiteral("^^^");
    case -4:
      return QStringLiteral("~~~");
    default:
      break;
  }
  if (note < 0) return QStringLiteral("...");
  static const char* const kNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                         "F#", "G-", "G#", "A-", "A#", "B-"};
  return QString::fromLatin1(kNames[note % 12]) + QString::number(note / 12);
}

// Negative means no value. Padding does not cut, so 255 gives "FF" but 256 gives three digits,
// wider than the column's usual text.
QString hex2(int v) {
  if (v < 0) return QStringLiteral("..");
  return QString::number(v, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

QColor shiftColor(QColor c, double t) {
  const QColor target = t >= 0 ? QColor(255, 255, 255, 255) : QColor(0, 0, 0, 255);
  const double k = std::abs(t);
  auto lerp = [k](int a, int b) { return int(std::lround(a + (b - a) * k)); };
  return QColor(lerp(c.red(), target.red()), lerp(c.green(), target.green()),
                lerp(c.blue(), target.blue()), lerp(c.alpha(), target.alpha()));
}

// Returns 0 for an order or pattern out of range, which callers take as nothing to show.
int rowsOf(const PatternSong& song, int order) {
  if (order < 0 || order >= song.orders.size()) return 0;
  const int pattern = song.orders[order];
  if (pattern < 0 || pattern >= song.rowCounts.size()) return 0;
  return song.rowCounts[pattern];
}

// Carries the row over order boundaries. With 64 rows in each order, row 62 and d = 3 give 65,
// which becomes row 1 of the next order; row 1 and d = -3 give -2, which becomes row 62 of the one
// before.
std::optional<RowLoc> locate(const PatternSong& song, int order, int row, int d) {
  int r = row + d, o = order;
  while (r >= rowsOf(song, o)) {
    r -= rowsOf(song, o);
    ++o;
    if (o >= song.orders.size() || rowsOf(song, o) == 0) return std::nullopt;
  }
  while (r < 0) {
    --o;
    if (o < 0 || rowsOf(song, o) == 0) return std::nullopt;
    r += rowsOf(song, o);
  }
  return RowLoc{o, r};
}

void paintPattern(QPainter& p, QSizeF size, const PatternSong& song, int order, int row,
                  const PatternPalette& pal, int scrollMode) {
  p.save();
  p.setClipRect(QRectF(QPointF(0, 0), size));
  p.fillRect(QRectF(QPointF(0, 0), size), QColor::fromRgba(pal.background));
  // An order out of range, such as the -1 a view holds before it has a cursor, leaves just the
  // background.
  if (order >= 0 && order < song.orders.size()) {
    p.setFont(cellFont());
    if (scrollMode == 1)
      paintMoving(p, size, song, order, row, pal);
    else
      paintFixed(p, size, song, order, row, pal);
    // Drawn after the rows so that the numbers stay on top of them.
    if (pal.headerStyle == PatternHeaderStyle::corner) paintCornerLabels(p, song.channels, pal);
  }
  p.restore();
}

void paintHeader(QPainter& p, QSizeF size, int channels, const PatternPalette& pal) {
  p.save();
  p.setClipRect(QRectF(QPointF(0, 0), size));
  p.fillRect(QRectF(QPointF(0, 0), size), QColor::fromRgba(pal.headerBackground));
  p.fillRect(QRectF(0, size.height() - 1, size.width(), 1), QColor::fromRgba(pal.separator));
  p.setFont(cellFont(10, QFont::DemiBold));
  const QFontMetricsF fm(p.font());
  p.setPen(QColor::fromRgba(pal.headerText));
  for (int c = 0; c < channels; ++c) {
    const double x = kRowNumberWidth + kChannelWidth * c;
    paintSeparator(p, pal, x, 0, size.height());
    const QString t = QString::number(c + 1);
    p.setPen(QColor::fromRgba(pal.headerText));
    p.drawText(QPointF(x + (kChannelWidth - fm.horizontalAdvance(t)) / 2,
                       (size.height() - fm.height()) / 2 + fm.ascent()),
               t);
  }
  p.restore();
}

// Bars grow up from the bottom edge, with 0..255 mapped to the full bar height m. At H = 300 a
// solid bar has m = 56, so volume 128 fills about 28 px.
void paintVolumeBars(QPainter& p, QSizeF size, const PatternSong& song, const PatternPalette& pal,
                     const QList<int>& volumes) {
  const double H = size.height();
  const bool segmented = pal.volumeStyle == PatternVolStyle::segmented;
  const double m = segmented ? std::min(0.36 * H, 85.0) : std::min(0.5 * H, 56.0);
  const double w = pal.volumeBarWidth;
  const QColor bar = QColor::fromRgba(pal.volumeBar);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  // The volume list and the song can differ in length; only channels found in both get a bar.
  const int n = std::min<int>(song.channels, int(volumes.size()));
  for (int i = 0; i < n; ++i) {
    // 59 is half the channel width, which centres the bar in its column.
    const double cx = kRowNumberWidth + kChannelWidth * i + 59;
    const double v = std::clamp(volumes[i] / 255.0, 0.0, 1.0);
    const QRectF track(cx - w / 2, H - m, w, m);
    if (!segmented) {
      QColor t = bar;
      t.setAlphaF(0.16f);
      p.setBrush(t);
      p.drawRoundedRect(track, 2, 2);
    }
    const double f = v * m;
    if (f <= 0.5) continue;
    const QRectF filled(cx - w / 2, H - f, w, f);
    if (pal.volumeStyle == PatternVolStyle::solid) {
      p.setBrush(bar);
      p.drawRoundedRect(filled, 2, 2);
    } else if (pal.volumeStyle == PatternVolStyle::gradient) {
      // The gradient spans the whole track rather than the filled part, so a colour stands for a
      // level and a quiet channel shows just the lower end.
      QLinearGradient g(track.center().x(), track.top(), track.center().x(), track.bottom());
      const QList<QRgb> stops =
          pal.volumeGradient.value_or(QList<QRgb>{pal.volumeBar, pal.volumeBar});
      // A single stop is placed at 0, since dividing by size - 1 would divide by zero.
      for (int k = 0; k < stops.size(); ++k)
        g.setColorAt(stops.size() == 1 ? 0.0 : double(k) / (stops.size() - 1),
                     QColor::fromRgba(stops[k]));
      p.setBrush(g);
      p.drawRoundedRect(filled, 2, 2);
    } else {
      // The track holds 20 segments, each filling 0.78 of its step to leave a gap. Volume 128
      // lights 10 of them; from k = 15, three quarters of the way up, the high colour is used.
      const double s = m / 20;
      const int count = int(std::round(v * 20));
      const QColor low = QColor::fromRgba(pal.volumeLow.value_or(pal.volumeBar));
      const QColor high = pal.volumeHigh ? QColor::fromRgba(*pal.volumeHigh) : low;
      for (int k = 0; k < count; ++k)
        p.fillRect(QRectF(cx - w / 2, H - k * s - 0.78 * s, w, 0.78 * s),
                   k / 20.0 >= 0.75 ? high : low);
    }
  }
  p.restore();
}

}  // namespace pattern_paint
