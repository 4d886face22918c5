#pragma once
// The visualizer area's icons, named by the Material code points the screens use, drawn as
// vector shapes on a 24-unit grid (the shared icon set where it has the glyph). GUI thread.

#include <QColor>
#include <QIcon>

class QPainter;

void paintVizIcon(QPainter& p, const QRectF& r, uint codePoint, const QColor& color);
QIcon vizIcon(uint codePoint, const QColor& color, int size = 20);
