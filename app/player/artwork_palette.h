#pragma once
// ArtworkPalette: the dominant colour of a track's artwork and, where the picture has one,
// a clearly different accent (ArtworkTint). The picture is decoded at 64 × 64 off the UI
// thread; its saturated, mid-light pixels are grouped by a hue/saturation/lightness
// histogram and a few rounds of weighted mean shift. Results are kept per key for the run
// (a picture without usable colour too); one extraction per key runs at a time; one slower
// than 8 s gives none and is tried again later. A file that failed to decode is tried again
// once its modification time or size changes, so a file completed later gets its tint.
// Public operations on the UI thread.

#include "player/artwork_images.h"

#include <QColor>
#include <QFuture>
#include <QImage>
#include <QString>
#include <optional>

struct ArtworkTint {
  QColor primary;
  std::optional<QColor> accent;  // at least 25° of hue away from the primary
  friend bool operator==(const ArtworkTint&, const ArtworkTint&) = default;
};
size_t qHash(const ArtworkTint& t, size_t seed = 0);

class ArtworkPalette {
public:
  // key: what the picture is known by (a file path, an address or a placeholder's key).
  static QFuture<std::optional<ArtworkTint>> tint(const ArtworkSource& source, const QString& key);
  static QFuture<std::optional<QColor>> dominantColor(const ArtworkSource& source,
                                                      const QString& key);

  // The colours of a small decoded picture (any thread).
  static std::optional<ArtworkTint> extract(const QImage& image);

private:
  template <class> friend struct TestAccess;
  static void forgetAll();
};
