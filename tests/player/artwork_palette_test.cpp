// Colours of artwork: extraction on small generated pictures and the palette's memory.
#include "artwork_fixture.h"

#include "player/artwork_decode.h"
#include "player/artwork_palette.h"
#include "player/colour_spaces.h"
#include "support/screen_access.h"

#include <QCoro/QCoroFuture>
#include <QThread>

namespace {

double hueOf(const QColor& c) { return hsl::fromColor(c).h; }

QColor fromHue(double hue, double s = 0.8, double l = 0.5) { return hsl::toColor({hue, s, l}); }

TEST(ArtworkPalette, DominantAndAccentColours) {
  struct Case {
    const char* name;
    QImage image;
    std::optional<double> primaryHue;  // none: no tint at all
    std::optional<double> accentHue;
  };
  // Horizontal bands of (rows, colour), top to bottom.
  auto bands = [](std::initializer_list<std::pair<int, QColor>> list) {
    QImage img(64, 64, QImage::Format_ARGB32);
    QPainter p(&img);
    int y = 0;
    for (const auto& [rows, colour] : list) {
      p.fillRect(0, y, 64, rows, colour);
      y += rows;
    }
    return img;
  };
  const Case cases[] = {
      {"transparent", solidImage(QColor(255, 0, 0, 100)), std::nullopt, std::nullopt},
      {"black", solidImage(Qt::black), std::nullopt, std::nullopt},
      {"white", solidImage(Qt::white), std::nullopt, std::nullopt},
      {"grey", solidImage(QColor(128, 128, 128)), std::nullopt, std::nullopt},
      {"one colour", solidImage(fromHue(210)), 210.0, std::nullopt},
      {"30 degrees apart", splitImage(fromHue(100), fromHue(130), 0.6), 100.0, 130.0},
      // 20 degrees apart: one cluster, between the two.
      {"20 degrees apart", splitImage(fromHue(100), fromHue(120), 0.6), 108.0, std::nullopt},
      {"second cluster too light", bands({{54, fromHue(40)}, {10, fromHue(260)}}), 40.0,
       std::nullopt},
      // The second cluster is near in hue (but not in lightness): the third is the accent.
      {"near second, far third",
       bands({{36, fromHue(0)}, {14, fromHue(10, 0.8, 0.9)}, {14, fromHue(200)}}), 0.0, 200.0},
      {"hues across 0", splitImage(fromHue(359), fromHue(1), 0.5), 0.0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto tint = ArtworkPalette::extract(c.image);
    ASSERT_EQ(tint.has_value(), c.primaryHue.has_value());
    if (!tint) continue;
    EXPECT_LT(hueDistance(hueOf(tint->primary), *c.primaryHue), 2.0);
    ASSERT_EQ(tint->accent.has_value(), c.accentHue.has_value());
    if (tint->accent) {
      EXPECT_LT(hueDistance(hueOf(*tint->accent), *c.accentHue), 2.0);
    }
  }
}

class PaletteMemoryTest : public ArtworkStoreTest {
protected:
  void SetUp() override {
    ArtworkStoreTest::SetUp();
    TestAccess<ArtworkPalette>::forgetAll();
  }
  std::optional<ArtworkTint> tintOf(const QString& file) {
    auto future = ArtworkPalette::tint(ArtworkSource::file(file), file);
    return runTask(
        [](QFuture<std::optional<ArtworkTint>> f) -> QCoro::Task<std::optional<ArtworkTint>> {
          co_return co_await f;
        }(future));
  }
};

TEST_F(PaletteMemoryTest, APictureWithoutColourIsRemembered) {
  const QString file =
      writeFile(tmp.filePath(QStringLiteral("grey.png")), encoded(solidImage(QColor(90, 90, 90))));
  EXPECT_FALSE(tintOf(file));
  // A picture without colour stays without colour for the key, whatever the file holds now.
  writeFile(file, encoded(solidImage(Qt::red)));
  EXPECT_FALSE(tintOf(file));
}

// A one-colour cover stored as a 1-bit palette PNG keeps its colour when it is read small
// (thumbnails, the palette's read), and gives its tint.
TEST_F(PaletteMemoryTest, AOneColourPaletteCoverKeepsItsColourWhenScaled) {
  const QColor colour = fromHue(30, 0.7, 0.45);
  QImage mono(300, 300, QImage::Format_Mono);
  mono.setColorTable({colour.rgb(), colour.rgb()});
  mono.fill(0);
  const QByteArray png = encoded(mono);
  const QString file = writeFile(tmp.filePath(QStringLiteral("mono.png")), png);
  for (const auto scaling : {ArtworkScaling::Exact, ArtworkScaling::Within, ArtworkScaling::Cover}) {
    const QImage small = decodeArtworkBytes(png, QSize(64, 64), scaling);
    ASSERT_EQ(small.size(), QSize(64, 64));
    int off = 0;
    for (int y = 0; y < small.height(); ++y)
      for (int x = 0; x < small.width(); ++x) {
        const QColor c = small.pixelColor(x, y);
        if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                std::abs(c.blue() - colour.blue()) > 6)
          ++off;
      }
    EXPECT_EQ(off, 0) << "pixels off the cover's colour, scaling " << int(scaling);
  }
  const auto tint = tintOf(file);
  ASSERT_TRUE(tint) << "no tint from a one-colour cover";
  EXPECT_LT(hueDistance(hueOf(tint->primary), 30), 2.0);
}

TEST_F(PaletteMemoryTest, AFileThatFailedIsTriedAgainOnceItChanges) {
  const QByteArray png = encoded(solidImage(fromHue(120), QSize(64, 64)));
  const QString file =
      writeFile(tmp.filePath(QStringLiteral("part.png")), png.left(png.size() / 2));
  EXPECT_FALSE(tintOf(file));
  EXPECT_FALSE(tintOf(file));  // unchanged: still none
  QThread::msleep(20);         // a later modification time
  writeFile(file, png);
  const auto tint = tintOf(file);
  ASSERT_TRUE(tint);
  EXPECT_LT(hueDistance(hueOf(tint->primary), 120), 2.0);

  const QString missing = tmp.filePath(QStringLiteral("later.png"));
  EXPECT_FALSE(tintOf(missing));
  writeFile(missing, png);
  EXPECT_TRUE(tintOf(missing));
}

}  // namespace
