#include "player/artwork_paint.h"

#include <QCache>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <vector>

QRectF artworkTargetRect(const QRectF& box, QSizeF imageSize, ArtworkFit fit) {
  if (fit == ArtworkFit::Fill || imageSize.isEmpty()) return box;
  const double sx = box.width() / imageSize.width(), sy = box.height() / imageSize.height();
  const double s = fit == ArtworkFit::Cover ? std::max(sx, sy) : std::min(sx, sy);
  const QSizeF size = imageSize * s;
  return QRectF(box.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

namespace {

struct ShapeKey {
  qint64 image;
  QSize px;
  int radius;  // hundredths of a pixel
  friend bool operator==(const ShapeKey&, const ShapeKey&) = default;
};
size_t qHash(const ShapeKey& k, size_t seed = 0) {
  return qHashMulti(seed, k.image, k.px.width(), k.px.height(), k.radius);
}

// Covers of list rows and cards, shaped once per size. Larger boxes, and the player's single
// picture at any size (its view draws it transient), are drawn directly and not kept.
constexpr int kShapedMaxPixels = 400 * 400;
constexpr qsizetype kShapedBudgetKiB = 24 * 1024;

QCache<ShapeKey, QImage>& shapedCovers() {
  static thread_local QCache<ShapeKey, QImage> shaped(kShapedBudgetKiB);
  return shaped;
}

}  // namespace

qsizetype keptShapedArtworkKiB() { return shapedCovers().totalCost(); }

QImage shapedArtwork(const QImage& image, QSize px, qreal radiusPx) {
  if (image.isNull() || px.isEmpty()) return {};
  QImage out = image.size() == px
                   ? image
                   : image.scaled(px, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  if (out.size() != px)
    out = out.copy((out.width() - px.width()) / 2, (out.height() - px.height()) / 2, px.width(),
                   px.height());
  out = out.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  out.setDevicePixelRatio(1);
  const int r = std::min({int(std::ceil(radiusPx)), px.width() / 2, px.height() / 2});
  const qreal rad = std::min({radiusPx, px.width() / 2.0, px.height() / 2.0});
  // Each corner pixel keeps the share of it inside the corner's circle (its centre's
  // distance from the arc, a pixel wide ramp): the anti-aliased edge of a rounded clip.
  for (int y = 0; y < r; ++y)
    for (int x = 0; x < r; ++x) {
      const qreal d = std::hypot(rad - (x + 0.5), rad - (y + 0.5));
      const qreal cover = std::clamp(rad - d + 0.5, 0.0, 1.0);
      if (cover >= 1.0) continue;
      const int a = int(std::lround(cover * 256));
      for (const QPoint c :
           {QPoint(x, y), QPoint(px.width() - 1 - x, y), QPoint(x, px.height() - 1 - y),
            QPoint(px.width() - 1 - x, px.height() - 1 - y)}) {
        QRgb& v = reinterpret_cast<QRgb*>(out.scanLine(c.y()))[c.x()];
        v = qRgba(qRed(v) * a >> 8, qGreen(v) * a >> 8, qBlue(v) * a >> 8, qAlpha(v) * a >> 8);
      }
    }
  return out;
}

void drawArtwork(QPainter& p, const QRectF& box, const QImage& image, ArtworkFit fit,
                 qreal radius, ArtworkShaping shaping) {
  if (image.isNull() || box.isEmpty()) return;
  // A picture scaled through a rounded clip costs the raster engine a pass per scan line,
  // which it spreads over a thread pool and waits for: a page of cards took longer than a
  // frame on a busy machine. A cover is shaped to the box's pixels once and then copied.
  const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
  const QTransform& world = p.worldTransform();
  const QRect px = QRectF(world.map(box.topLeft()) * dpr, box.size() * dpr).toRect();
  if (shaping == ArtworkShaping::Kept && fit == ArtworkFit::Cover &&
      world.type() <= QTransform::TxTranslate && !px.isEmpty() &&
      qint64(px.width()) * px.height() <= kShapedMaxPixels) {
    QCache<ShapeKey, QImage>& shaped = shapedCovers();
    const ShapeKey key{image.cacheKey(), px.size(), int(std::lround(radius * dpr * 100))};
    QImage* picture = shaped.object(key);
    if (!picture) {
      picture = new QImage(shapedArtwork(image, px.size(), radius * dpr));
      picture->setDevicePixelRatio(dpr);
      shaped.insert(key, picture, std::max<qsizetype>(1, picture->sizeInBytes() / 1024));
      picture = shaped.object(key);
      if (!picture) return;
    }
    // A copy only when nothing asks for edges or smoothing: either hint sends it down the
    // scan-line path again.
    const QPainter::RenderHints hints = p.renderHints();
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform, false);
    p.drawImage(world.inverted().map(QPointF(px.topLeft()) / dpr), *picture);
    p.setRenderHints(hints);
    return;
  }
  p.save();
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  if (radius > 0) {
    QPainterPath clip;
    clip.addRoundedRect(box, radius, radius);
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipPath(clip, Qt::IntersectClip);
  } else {
    p.setClipRect(box, Qt::IntersectClip);
  }
  p.drawImage(artworkTargetRect(box, image.size() / image.devicePixelRatio(), fit), image);
  p.restore();
}

QSize artworkPixelSize(QSizeF box, qreal dpr) {
  // Rounded up to a step of 8 pixels, so that boxes a pixel apart share one decode.
  auto step = [](double v) { return std::max(8, int(std::ceil(v / 8.0)) * 8); };
  return {step(box.width() * dpr), step(box.height() * dpr)};
}

namespace {

// One pass of a box blur of the given radius over an alpha picture, along rows.
void boxBlurRows(QImage& img, int r) {
  const int w = img.width();
  std::vector<int> line(std::size_t(w) + 1);
  for (int y = 0; y < img.height(); ++y) {
    uchar* px = img.scanLine(y);
    line[0] = 0;
    for (int x = 0; x < w; ++x) line[std::size_t(x) + 1] = line[std::size_t(x)] + px[x];
    for (int x = 0; x < w; ++x) {
      const int a = std::max(0, x - r), b = std::min(w, x + r + 1);
      px[x] = uchar((line[std::size_t(b)] - line[std::size_t(a)]) / (b - a));
    }
  }
}

}  // namespace

QImage softShadow(QSizeF frameSize, qreal radius, qreal blur, const QColor& color, qreal dpr) {
  const QSize px = ((frameSize + QSizeF(4 * blur, 4 * blur)) * dpr).toSize();
  if (px.isEmpty()) return {};
  // Alpha alone: the blur's passes and their turned copies are made while the player screen
  // opens, when the process is at its largest.
  QImage mask(px, QImage::Format_Alpha8);
  mask.fill(0);
  {
    QPainter p(&mask);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawRoundedRect(QRectF(QPointF(2 * blur, 2 * blur) * dpr, frameSize * dpr), radius * dpr,
                      radius * dpr);
  }
  // Three box blurs come close to a Gaussian of the blur radius.
  const int r = std::max(1, int(std::lround(blur * dpr / 2)));
  for (int pass = 0; pass < 3; ++pass) {
    boxBlurRows(mask, r);
    mask = mask.transformed(QTransform().rotate(90));
    boxBlurRows(mask, r);
    mask = mask.transformed(QTransform().rotate(-90));
  }
  if (color.red() == 0 && color.green() == 0 && color.blue() == 0) {
    // A black shadow is all alpha: a quarter of the bytes, held while the player shows.
    for (int y = 0; y < px.height(); ++y) {
      uchar* line = mask.scanLine(y);
      for (int x = 0; x < px.width(); ++x) line[x] = uchar(line[x] * color.alpha() / 255);
    }
    mask.setDevicePixelRatio(dpr);
    return mask;
  }
  QImage out(px, QImage::Format_ARGB32_Premultiplied);
  out.fill(color);
  {
    QPainter p(&out);
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.drawImage(0, 0, mask);
  }
  out.setDevicePixelRatio(dpr);
  return out;
}
