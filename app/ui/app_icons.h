#pragma once
// AppIcons: the icons of the screens, named by the code points the screens use for them
// (0xE318 home, 0xF107 home outline, …), drawn here as vector shapes so that no icon font
// has to be installed. Unknown code points draw nothing. GUI thread (QPixmap).

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <functional>

class QPainter;
class QPainterPath;

namespace AppIcons {

// The speaker of the output-device sheet: filled for the system's default device, outlined
// for the others. (The filled one has a code of its own: the one the sheet once used is the
// sort arrow's.)
inline constexpr uint kSpeaker = 0xE32D;
inline constexpr uint kSpeakerOutlined = 0xF3C1;

bool known(uint codePoint);
// Draws the icon in a square of the given rectangle.
void paint(QPainter& p, const QRectF& r, uint codePoint, const QColor& color);
// Fills a path drawn on a 24-unit grid, scaled into a square of the given rectangle.
void fillPath(QPainter& p, const QRectF& r, const QPainterPath& path, const QColor& color);
QPixmap pixmap(uint codePoint, const QColor& color, int size, qreal dpr = 1.0);
QIcon icon(uint codePoint, const QColor& color, int size = 24);
// A transparent square of the given size (in device-independent pixels) drawn by paint.
QPixmap paintedPixmap(int size, qreal dpr,
                      const std::function<void(QPainter& p, const QRectF& square)>& paint);
// An icon of the given size drawn by paint into a square at 1x and 2x.
QIcon paintedIcon(int size, const std::function<void(QPainter& p, const QRectF& square)>& paint);

}  // namespace AppIcons
