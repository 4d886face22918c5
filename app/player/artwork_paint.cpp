#include "player/artwork_paint.h"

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

void drawArtwork(QPainter& p, const QRectF& box, const QImage& image, ArtworkFit fit,
                 qreal radius) {
  if (image.isNull() || box.isEmpty()) return;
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

// One pass of a box blur of the given radius over the alpha channel, along rows.
void boxBlurRows(QImage& img, int r) {
  const int w = img.width();
  std::vector<int> line(std::size_t(w) + 1);
  for (int y = 0; y < img.height(); ++y) {
    auto* px = reinterpret_cast<QRgb*>(img.scanLine(y));
    line[0] = 0;
    for (int x = 0; x < w; ++x) line[std::size_t(x) + 1] = line[std::size_t(x)] + qAlpha(px[x]);
    for (int x = 0; x < w; ++x) {
      const int a = std::max(0, x - r), b = std::min(w, x + r + 1);
      px[x] = qRgba(0, 0, 0, (line[std::size_t(b)] - line[std::size_t(a)]) / (b - a));
    }
  }
}

}  // namespace

QImage softShadow(QSizeF frameSize, qreal radius, qreal blur, const QColor& color, qreal dpr) {
  const QSize px = ((frameSize + QSizeF(4 * blur, 4 * blur)) * dpr).toSize();
  if (px.isEmpty()) return {};
  QImage mask(px, QImage::Format_ARGB32);
  mask.fill(Qt::transparent);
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
