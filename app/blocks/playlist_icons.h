#pragma once
// The icons the playlist screens need beyond the shared set (favourite, delete, drag
// handle, new, edit, cloud, move up), drawn from paths on the 24 x 24 grid. GUI thread.

#include <QColor>
#include <QIcon>

class QPainter;

enum class PlaylistIcon { favourite, remove, dragHandle, create, edit, cloud, moveUp, back };

void paintPlaylistIcon(QPainter& p, const QRectF& r, PlaylistIcon icon, const QColor& color);
QIcon playlistIcon(PlaylistIcon icon, const QColor& color, int size = 24);
