/*
 * Draws the playlist icons from path text, in whatever colour and size is asked for. playlistIcon
 * has AppIcons::paintedPixmap make the pixmap and paints into it with paintPlaylistIcon, which can
 * also be called directly on another painter. Each path is parsed on first use and kept without
 * its colour or size, so one cached entry serves every variant.
 */
#include "blocks/playlist_icons.h"

#include "ui/app_icons.h"
#include "ui/icon_paths.h"

#include <QHash>
#include <QPainter>
#include <QPixmap>

namespace {

// The switch has no default, so compilers can warn when an icon is added without a path. The empty
// path after it answers values cast from an integer outside the enum.
const char* pathOf(PlaylistIcon icon) {
  switch (icon) {
    case PlaylistIcon::favourite:
      return "M12 21 10.6 19.7C5.4 15 2 12 2 8.2 2 5.1 4.4 2.7 7.5 2.7c1.7 0 3.4.8 4.5 2.1 "
             "1.1-1.3 2.8-2.1 4.5-2.1 3.1 0 5.5 2.4 5.5 5.5 0 3.8-3.4 6.8-8.6 11.5z";
    case PlaylistIcon::remove:
      return "M6 7h12l-1 14H7z M4 4h16v2H4z M9 2h6v2H9z";
    case PlaylistIcon::dragHandle:
      return "R4 8 16 2 R4 14 16 2";
    case PlaylistIcon::create:
      return "R11 4 2 16 R4 11 16 2";
    case PlaylistIcon::edit:
      return "M3 17.3V21h3.7L17.8 9.9l-3.7-3.7z M20.7 7c.4-.4.4-1 0-1.4l-2.3-2.3c-.4-.4-1-.4-1.4 "
             "0l-1.8 1.8 3.7 3.7z";
    case PlaylistIcon::cloud:
      return "M19.4 10C18.7 6.6 15.7 4 12 4 9.1 4 6.6 5.6 5.4 8 2.3 8.4 0 11 0 14c0 3.3 2.7 6 6 "
             "6h13c2.8 0 5-2.2 5-5 0-2.6-2-4.8-4.6-5z";
    case PlaylistIcon::moveUp:
      return "M4 4h7l2 2h7v14H4z M12 9l-4 4h3v4h2v-4h3z";
    case PlaylistIcon::back:
      return "M20 11H7.8l5.6-5.6L12 4l-8 8 8 8 1.4-1.4L7.8 13H20z";
  }
  return "";
}

}  // namespace

void paintPlaylistIcon(QPainter& p, const QRectF& r, PlaylistIcon icon, const QColor& color) {
  // Shared by all calls and not locked, so painting has to stay on one thread.
  static QHash<int, QPainterPath> cache;
  auto it = cache.find(int(icon));
  if (it == cache.end()) it = cache.insert(int(icon), parseIconPath(pathOf(icon)));
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(r.topLeft());
  // Maps the 24 unit grid onto the box: 48 pixels wide doubles it, and a box that is not square
  // stretches the icon. Translating comes first, or the box's offset would be scaled too.
  p.scale(r.width() / 24.0, r.height() / 24.0);
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawPath(*it);
  p.restore();
}

QIcon playlistIcon(PlaylistIcon icon, const QColor& color, int size) {
  return QIcon(AppIcons::paintedPixmap(size, 2.0, [&](QPainter& p, const QRectF& square) {
    paintPlaylistIcon(p, square, icon, color);
  }));
}
