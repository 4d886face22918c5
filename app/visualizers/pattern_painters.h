#pragma once
// The fallback drawing of the tracker pattern view, for an engine without a pattern
// renderer: rows of the song's pattern data around the play cursor in two scroll modes
// (the playing row fixed at mid-height, or standing rows under a moving bar), the header
// strip with channel numbers, and per-channel volume bars, in a PatternPalette's colours.
// Geometry in logical pixels: rows 15 high, a 34 px row-number column, channels 118 wide.
// Plain painting onto any QPainter (QtGui only); any thread that owns the painter.

#include "engine/engine_types.h"
#include "visualizers/pattern_palette.h"

#include <QColor>
#include <QList>
#include <QSizeF>
#include <QString>

#include <optional>

class QPainter;

namespace pattern_paint {

inline constexpr double kRowHeight = 15;
inline constexpr double kRowNumberWidth = 34;
inline constexpr double kChannelWidth = 118;
inline constexpr double kHeaderHeight = 18;

double contentWidth(int channels);
QString noteText(int note);
QString hex2(int value);
QColor shiftColor(QColor c, double t);

struct RowLoc {
  int order = 0;
  int row = 0;
  friend bool operator==(const RowLoc&, const RowLoc&) = default;
};
int rowsOf(const PatternSong& song, int order);
// The row d rows away from (order, row) across pattern boundaries; none past either end or
// at a pattern of 0 rows.
std::optional<RowLoc> locate(const PatternSong& song, int order, int row, int d);

void paintPattern(QPainter& p, QSizeF size, const PatternSong& song, int order, int row,
                  const PatternPalette& palette, int scrollMode);
void paintHeader(QPainter& p, QSizeF size, int channels, const PatternPalette& palette);
void paintVolumeBars(QPainter& p, QSizeF size, const PatternSong& song,
                     const PatternPalette& palette, const QList<int>& volumes);

}  // namespace pattern_paint
