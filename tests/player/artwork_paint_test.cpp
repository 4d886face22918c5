// Covers drawn by copying a picture shaped once: the same pixels, in the same place, as the
// picture scaled through a rounded clip.
#include "player/artwork_paint.h"

#include <QPainter>
#include <QPainterPath>
#include <gtest/gtest.h>

namespace {

// A smooth picture (a scaled copy and a scaled drawing agree on it) of the given size.
QImage gradient(QSize size) {
  QImage img(size, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < size.height(); ++y)
    for (int x = 0; x < size.width(); ++x)
      img.setPixel(x, y, qRgb(40 + 160 * x / size.width(), 200 - 150 * y / size.height(), 90));
  return img;
}

QImage canvas() {
  QImage c(220, 220, QImage::Format_ARGB32_Premultiplied);
  c.fill(Qt::transparent);
  return c;
}

int channelDiff(QRgb a, QRgb b) {
  return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                   std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
}

}  // namespace

TEST(ArtworkPaint, CoverCopiedLikeTheClippedDrawing) {
  struct Case {
    const char* name;
    QSize picture;
    QRectF box;
    qreal radius;
    QPointF translate;  // the painter's own offset, as a delegate may have
  };
  const Case cases[] = {
      {"square at its size", {134, 134}, {10, 10, 134, 134}, 8, {}},
      {"decoded a step larger", {144, 144}, {10, 10, 140, 140}, 8, {}},
      {"wide, cropped left and right", {200, 100}, {20, 30, 120, 120}, 6, {}},
      {"tall, small, scaled up", {30, 60}, {5, 5, 40, 40}, 6, {}},
      {"half-pixel box", {40, 40}, {16, 12.5, 40, 40}, 6, {}},
      {"painter moved", {64, 64}, {0, 0, 64, 64}, 0, {30, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QImage picture = gradient(c.picture);
    QImage copied = canvas(), clipped = canvas();
    {
      QPainter p(&copied);
      p.setRenderHint(QPainter::Antialiasing);
      p.translate(c.translate);
      drawArtwork(p, c.box, picture, ArtworkFit::Cover, c.radius);
    }
    {
      QPainter p(&clipped);
      p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
      p.translate(c.translate);
      QPainterPath clip;
      clip.addRoundedRect(c.box, c.radius, c.radius);
      if (c.radius > 0)
        p.setClipPath(clip);
      else
        p.setClipRect(c.box);
      p.drawImage(artworkTargetRect(c.box, picture.size(), ArtworkFit::Cover), picture);
    }
    // Edges may differ by a pixel's anti-aliasing and the half-pixel snap; the picture
    // itself, its place and its corners may not.
    qint64 total = 0;
    int worst = 0;
    for (int y = 0; y < copied.height(); ++y)
      for (int x = 0; x < copied.width(); ++x) {
        const int d = channelDiff(copied.pixel(x, y), clipped.pixel(x, y));
        total += d;
        const QRectF inner =
            c.box.translated(c.translate)
                .adjusted(c.radius + 2, c.radius + 2, -c.radius - 2, -c.radius - 2);
        if (inner.contains(QPointF(x + 0.5, y + 0.5))) worst = std::max(worst, d);
      }
    EXPECT_LE(worst, 12);
    EXPECT_LT(double(total) / (copied.width() * copied.height()), 1.5);
    const QPoint corner = c.box.translated(c.translate).topLeft().toPoint();
    if (c.radius >= 6) {
      EXPECT_EQ(qAlpha(copied.pixel(corner)), 0);
    }
  }
}

// A black shadow is kept as alpha alone: drawn, it must darken exactly as a coloured one of
// nearly the same shade does, at every opacity and pixel ratio.
TEST(ArtworkPaint, ABlackShadowDrawsAsItsColouredTwin) {
  const auto drawn = [](const QColor& colour, qreal dpr) {
    const QImage shadow = softShadow({60, 40}, 8, 12, colour, dpr);
    QImage canvas(shadow.size(), QImage::Format_RGB32);
    canvas.setDevicePixelRatio(dpr);
    canvas.fill(Qt::white);
    QPainter p(&canvas);
    p.drawImage(QPoint(0, 0), shadow);
    return canvas;
  };
  for (const double opacity : {0.15, 0.4, 1.0}) {
    for (const qreal dpr : {1.0, 2.0}) {
      const QImage black = drawn(QColor::fromRgbF(0, 0, 0, float(opacity)), dpr);
      const QImage twin = drawn(QColor::fromRgbF(0, 0, 1 / 255.f, float(opacity)), dpr);
      ASSERT_EQ(black.size(), twin.size());
      int worst = 0;
      for (int y = 0; y < black.height(); ++y)
        for (int x = 0; x < black.width(); ++x)
          worst = std::max(worst, std::abs(qRed(black.pixel(x, y)) - qRed(twin.pixel(x, y))));
      EXPECT_LE(worst, 2) << opacity << " at " << dpr;
      const QPoint centre(black.width() / 2, black.height() / 2);
      EXPECT_LT(qRed(black.pixel(centre)), 255 - int(200 * opacity)) << opacity << " at " << dpr;
      EXPECT_EQ(qRed(black.pixel(0, 0)), 255);
    }
  }
}

TEST(ArtworkPaint, ShapedPictureHasTheBoxSizeAndRoundCorners) {
  const QImage shaped = shapedArtwork(gradient({300, 150}), {100, 100}, 10);
  ASSERT_EQ(shaped.size(), QSize(100, 100));
  for (const QPoint corner : {QPoint(0, 0), QPoint(99, 0), QPoint(0, 99), QPoint(99, 99)})
    EXPECT_EQ(qAlpha(shaped.pixel(corner)), 0);
  // Along the edges between the corners, and inside, the picture is whole.
  for (const QPoint p : {QPoint(50, 0), QPoint(0, 50), QPoint(99, 50), QPoint(50, 50)})
    EXPECT_EQ(qAlpha(shaped.pixel(p)), 255);
  // The middle of the wide picture is kept: its centre colour is the box's centre colour.
  EXPECT_LE(channelDiff(shaped.pixel(50, 50), gradient({300, 150}).pixel(150, 75)), 6);
}
