#include "visualizers/viz_frame_source.h"

#include "engine/quaven_audio.h"

#include <bit>
#include <cstring>
#include <memory>

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN,
              "the frame copy reads pixels as little-endian words");

namespace {
// Four pixels at a time: the compiler's default optimisation leaves these loops scalar.
using Px4 = quint32 __attribute__((vector_size(16)));
}  // namespace

VizFrameReader engineFrameReader(QuavenAudio& audio) {
  // Frames in the screen's byte order are shown from the engine's buffer itself. Asked
  // before the view registers: no frame of its texture is drawn in the other order.
  audio.vizSetFrameBgra(true);
  auto lastSerial = std::make_shared<quint64>(0);
  return [&audio, lastSerial](qint64 textureId, VizFramePicture& into) {
    VizFrame frame = audio.vizAcquireFrame(textureId);
    if (!frame.isValid() || frame.serial() == *lastSerial) return false;
    // What changed is known against the frame just before it alone.
    if (frame.changedTiles() && frame.serial() == *lastSerial + 1)
      into.changed = changedRegion(frame.changedTiles(), frame.width(), frame.height(),
                                   frame.tileShift());
    else
      into.changed.reset();
    *lastSerial = frame.serial();
    if (frame.bgra())
      into.opaque = showBgraFrame(std::move(frame), into.image);
    else
      into.opaque =
          storeRgbaFrame(frame.bits(), frame.width(), frame.height(), frame.stride(), into.image);
    return true;
  };
}

QRegion changedRegion(const quint64* rows, int width, int height, int tileShift) {
  // Bands of 16 rows, each one rectangle from the first changed tile to the last: a region
  // of many small rectangles cost the painter and the window system more than the pixels
  // it spared. Neighbouring bands of the same extent are one rectangle.
  constexpr int kBand = 16;
  QList<QRect> rects;
  if (!rows || width <= 0 || height <= 0 || tileShift < 0 || tileShift > 24) return {};
  const int tiles = std::min(64, ((width - 1) >> tileShift) + 1);
  const quint64 all = tiles == 64 ? ~0ull : (1ull << tiles) - 1;
  for (int y = 0; y < height; y += kBand) {
    const int end = std::min(height, y + kBand);
    quint64 mask = 0;
    for (int r = y; r < end; ++r) mask |= rows[r];
    mask &= all;
    if (!mask) continue;
    const int x0 = std::countr_zero(mask) << tileShift;
    const int x1 = std::min(width, (64 - std::countl_zero(mask)) << tileShift);
    const QRect band(x0, y, x1 - x0, end - y);
    if (!rects.isEmpty() && rects.last().bottom() + 1 == y && rects.last().left() == x0 &&
        rects.last().right() == band.right())
      rects.last().setBottom(end - 1);
    else
      rects.append(band);
  }
  QRegion region;
  region.setRects(rects.constData(), int(rects.size()));
  return region;
}

bool showBgraFrame(VizFrame frame, QImage& into) {
  if (!frame.isValid() || frame.width() <= 0 || frame.height() <= 0) {
    into = QImage();
    return false;
  }
  const uchar* pixels = frame.bits();
  const int width = frame.width(), height = frame.height();
  const qsizetype stride = frame.stride();
  Px4 alpha4 = {~0u, ~0u, ~0u, ~0u};
  quint32 alpha = ~0u;
  // Reading a frame the engine vouches for would cost as much again as showing it.
  for (int y = 0; y < height && !frame.opaque(); ++y) {
    const uchar* row = pixels + y * stride;
    int x = 0;
    for (; x + 4 <= width; x += 4) {
      Px4 v;
      std::memcpy(&v, row + x * 4, sizeof v);
      alpha4 &= v;
    }
    for (; x < width; ++x) {
      quint32 v;
      std::memcpy(&v, row + x * 4, sizeof v);
      alpha &= v;
    }
  }
  alpha &= alpha4[0] & alpha4[1] & alpha4[2] & alpha4[3];
  const bool opaque = (alpha & 0xFF000000u) == 0xFF000000u;
  // The picture reads the engine's buffer, which stays pinned while any copy of the picture
  // lives: the lease goes with the last one. Its pixels are read-only: writing copies them.
  auto* lease = new VizFrame(std::move(frame));
  into = QImage(
      pixels, width, height, stride,
      opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied,
      [](void* held) { delete static_cast<VizFrame*>(held); }, lease);
  if (into.isNull()) {
    delete lease;
    return false;
  }
  return opaque;
}

bool storeRgbaFrame(const uchar* pixels, int width, int height, qsizetype stride, QImage& into) {
  if (!pixels || width <= 0 || height <= 0) {
    into = QImage();
    return false;
  }
  // A new image per frame would cost a large allocation and its page faults each time, and
  // QImage's own conversion spreads a frame this size over pool threads, whose wake-ups
  // cost more than the work: one plain pass here does the swap of red and blue.
  // A picture someone still holds is left to them: writing into it would copy it first.
  const bool reusable = into.isDetached() && into.size() == QSize(width, height) &&
                        (into.format() == QImage::Format_ARGB32_Premultiplied ||
                         into.format() == QImage::Format_RGB32);
  if (!reusable) into = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
  if (into.isNull()) return false;  // no memory for it
  uchar* out = into.bits();
  const qsizetype outStride = into.bytesPerLine();
  Px4 alpha4 = {~0u, ~0u, ~0u, ~0u};
  quint32 alpha = ~0u;
  // Bytes R, G, B, A read little-endian are 0xAABBGGRR; ARGB32 wants 0xAARRGGBB.
  const auto swap = [](auto v) {
    return (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
  };
  for (int y = 0; y < height; ++y) {
    const uchar* src = pixels + y * stride;
    uchar* dst = out + y * outStride;
    int x = 0;
    for (; x + 4 <= width; x += 4) {
      Px4 v;
      std::memcpy(&v, src + x * 4, sizeof v);
      const Px4 o = swap(v);
      std::memcpy(dst + x * 4, &o, sizeof o);
      alpha4 &= v;
    }
    for (; x < width; ++x) {
      quint32 v;
      std::memcpy(&v, src + x * 4, sizeof v);
      const quint32 o = swap(v);
      std::memcpy(dst + x * 4, &o, sizeof o);
      alpha &= v;
    }
  }
  alpha &= alpha4[0] & alpha4[1] & alpha4[2] & alpha4[3];
  // An opaque frame says so in its format: the painter then copies its rows instead of
  // blending them.
  const bool opaque = (alpha & 0xFF000000u) == 0xFF000000u;
  into.reinterpretAsFormat(opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
  return opaque;
}

void flattenOntoBlack(QImage& image) {
  if (image.format() != QImage::Format_ARGB32_Premultiplied) return;
  // Premultiplied colour over black is the colour itself: only the alpha changes.
  const qsizetype n = qsizetype(image.bytesPerLine() / 4) * image.height();
  uchar* px = image.bits();
  qsizetype i = 0;
  for (; i + 4 <= n; i += 4) {
    Px4 v;
    std::memcpy(&v, px + i * 4, sizeof v);
    v |= 0xFF000000u;
    std::memcpy(px + i * 4, &v, sizeof v);
  }
  for (; i < n; ++i) {
    quint32 v;
    std::memcpy(&v, px + i * 4, sizeof v);
    v |= 0xFF000000u;
    std::memcpy(px + i * 4, &v, sizeof v);
  }
  image.reinterpretAsFormat(QImage::Format_RGB32);
}
