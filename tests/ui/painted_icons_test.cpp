// The painted icons at the sizes views ask for.
#include "ui/painted_icons.h"

#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>

namespace {

// The sum of alpha in a rectangle of an icon's picture.
int inkIn(const QImage& img, const QRect& r) {
  int sum = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) sum += img.pixelColor(x, y).alpha();
  return sum;
}

TEST(PaintedIcons, QueueMarkAndWaveformSpan) {
  for (const bool first : {true, false}) {
    const QImage img = queuePositionIcon(first, QColor(Qt::white)).pixmap(48, 48).toImage();
    // Rows at 12 and 36 px; the chevron sits at the marked one, left of the rows.
    const int top = inkIn(img, QRect(0, 2, 14, 20)), bottom = inkIn(img, QRect(0, 26, 14, 20));
    EXPECT_EQ(top > 0, first);
    EXPECT_EQ(bottom > 0, !first);
    // The unmarked rows stay visible.
    EXPECT_GT(inkIn(img, QRect(20, 22, 24, 4)), 0);
  }
  const QImage wave = waveformIcon(1, QColor(Qt::white)).pixmap(QSize(88, 22)).toImage();
  int left = wave.width(), right = -1;
  for (int x = 0; x < wave.width(); ++x)
    if (inkIn(wave, QRect(x, 0, 1, wave.height())) > 0) left = std::min(left, x), right = x;
  EXPECT_NEAR(left, 0.1 * 88, 3);
  EXPECT_NEAR(right, 0.9 * 88, 3);
}

}  // namespace
