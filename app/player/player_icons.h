#pragma once
// The icons of the player's sheets and modes (transport, voices, video overlay, mini
// window, track options), named by the code points the screens use, drawn on the 24 x 24
// grid in the path language of ui/icon_paths.h. Code points the application's own table
// already draws are passed on to it. GUI thread.

#include <QColor>
#include <QIcon>

class QPainter;

namespace PlayerIcons {

QIcon icon(uint codePoint, const QColor& color, int size = 24);
void paint(QPainter& p, const QRectF& r, uint codePoint, const QColor& color);

}  // namespace PlayerIcons
