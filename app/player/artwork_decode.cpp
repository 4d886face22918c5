/*
 * Reads artwork from a device, a file or bytes, and every route passes the same header check
 * before pixels are decoded. decodeArtwork then works out the final size, lets the reader scale
 * while it decodes where that gives good results, and corrects format and size afterwards. No
 * state is kept between calls.
 */
#include "player/artwork_decode.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <algorithm>
#include <cmath>
#include <optional>

namespace {

bool acceptedFormat(const QByteArray& format) {
  static const QByteArray kFormats[] = {"jpeg", "jpg", "png", "webp", "gif", "bmp", "avif"};
  return std::find(std::begin(kFormats), std::end(kFormats), format.toLower()) !=
         std::end(kFormats);
}

// Opens the reader on the device; the announced size when it may be decoded.
std::optional<QSize> check(QImageReader& reader) {
  reader.setDecideFormatFromContent(true);
  if (!reader.canRead() || !acceptedFormat(reader.format())) return std::nullopt;
  // A format that cannot announce its size gives an invalid one and is refused, since the pixel
  // bound could not be applied to it.
  const QSize size = reader.size();
  if (!size.isValid() || size.isEmpty()) return std::nullopt;
  // Widened before multiplying, because 65,536 x 65,536 does not fit an int. 6000 x 4000 is
  // exactly the bound and passes.
  if (qint64(size.width()) * size.height() > kMaxArtworkPixels) return std::nullopt;
  return size;
}

QSize scaledSize(QSize source, QSize target, ArtworkScaling scaling) {
  if (target.isEmpty()) return source;
  if (scaling == ArtworkScaling::Exact)
    return {std::min(source.width(), target.width()), std::min(source.height(), target.height())};
  // For a 1000x500 source and a 200x200 box, sx is 0.2 and sy 0.4: Cover takes 0.4 and gives
  // 400x200, Within takes 0.2 and gives 200x100. check has refused empty sources, so neither
  // division is by zero.
  const double sx = double(target.width()) / source.width();
  const double sy = double(target.height()) / source.height();
  const double s =
      std::min(1.0, scaling == ArtworkScaling::Cover ? std::max(sx, sy) : std::min(sx, sy));
  // A 2000x2 strip at scale 0.05 would round to a height of 0, an empty size; each side stays at
  // least 1.
  return {std::max(1, int(std::lround(source.width() * s))),
          std::max(1, int(std::lround(source.height() * s)))};
}

}  // namespace

bool isAcceptableImage(QIODevice* device) {
  QImageReader reader(device);
  return check(reader).has_value();
}

bool isAcceptableImageFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) && isAcceptableImage(&f);
}

QImage decodeArtwork(QIODevice* device, QSize target, ArtworkScaling scaling) {
  QImageReader reader(device);
  const auto size = check(reader);
  if (!size) return {};
  const QSize scaled = scaledSize(*size, target, scaling);
  // The reader scales a palette or 1-bit picture in its own format, dithering it to black
  // and white: those are read whole and scaled in full colour.
  const QImage::Format format = reader.imageFormat();
  const bool palette = format == QImage::Format_Mono || format == QImage::Format_MonoLSB ||
                       format == QImage::Format_Indexed8;
  if (scaled != *size && !palette) reader.setScaledSize(scaled);
  QImage img = reader.read();
  if (img.isNull()) return {};
  if (img.format() == QImage::Format_Mono || img.format() == QImage::Format_MonoLSB ||
      img.format() == QImage::Format_Indexed8)
    img.convertTo(img.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  // Scales the palette pictures that were read whole, and any result that did not come out at the
  // size asked for.
  if (img.size() != scaled)
    img = img.scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return img;
}

QImage decodeArtworkFile(const QString& path, QSize target, ArtworkScaling scaling) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return decodeArtwork(&f, target, scaling);
}

QImage decodeArtworkBytes(const QByteArray& bytes, QSize target, ArtworkScaling scaling) {
  QBuffer buffer;
  buffer.setData(bytes);  // shares the bytes
  if (!buffer.open(QIODevice::ReadOnly)) return {};
  return decodeArtwork(&buffer, target, scaling);
}
