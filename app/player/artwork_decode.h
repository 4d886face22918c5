#pragma once
// Bounded decoding of artwork pictures. Only raster formats that artwork comes in are read
// (decided by content, never by the file name), and a picture whose header announces more
// than kMaxArtworkPixels is refused before any pixel is decoded, so a small hostile file
// cannot make the player allocate gigabytes. Plain functions; any thread.

#include <QImage>
#include <QSize>
#include <QString>

class QByteArray;
class QIODevice;

inline constexpr qint64 kMaxArtworkPixels = 24'000'000;  // a 4,900-pixel square cover

enum class ArtworkScaling {
  Cover,   // the smallest size that covers the target box, aspect kept
  Within,  // the largest size that fits in the target box, aspect kept
  Exact,   // each side at most the target's, aspect not kept
};

// True when the device holds a picture of an accepted format within the pixel bound.
bool isAcceptableImage(QIODevice* device);
bool isAcceptableImageFile(const QString& path);

// Decodes the first frame, never enlarging it; an empty target decodes at full size.
// A null image when the picture is unreadable, refused or fails to decode.
QImage decodeArtwork(QIODevice* device, QSize target, ArtworkScaling scaling);
QImage decodeArtworkFile(const QString& path, QSize target, ArtworkScaling scaling);
QImage decodeArtworkBytes(const QByteArray& bytes, QSize target, ArtworkScaling scaling);
