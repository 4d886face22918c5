// The player's colours from artwork: the sheet colour's band, the published tint and the
// per-track memory of PlayerArtTint.
#include "artwork_fixture.h"

#include "persistence/user_settings.h"
#include "player/artwork_palette.h"
#include "player/colour_spaces.h"
#include "player/player_art_tint.h"
#include "player/player_tint.h"
#include "player/sound_platform.h"
#include "support/screen_access.h"

namespace {

TEST(PlayerTint, SheetColourStaysInItsBand) {
  const QColor seeds[] = {QColor(0xfff4a3),  // pastel yellow
                          QColor(0x0b1030),  // dark navy
                          QColor(0xff0000), QColor(0x00ff00),  QColor(0x0000ff), QColor(0xff00ff),
                          QColor(0x808080), QColor(Qt::black), QColor(0xffffff), QColor(0x7a4a20)};
  for (const QColor& seed : seeds) {
    SCOPED_TRACE(seed.name().toStdString());
    const QColor sheet = PlayerTint::sheetColorFor(seed);
    const oklch::Lch in = oklch::fromColor(seed), out = oklch::fromColor(sheet);
    // Never lighter than the band's top, never darker than its bottom unless it had to be
    // darkened for white text.
    EXPECT_LE(out.L, 0.54 + 0.01);
    EXPECT_TRUE(relativeLuminance(sheet) <= 0.175 || out.L <= 0.2 + 0.01);
    if (relativeLuminance(sheet) <= 0.175 && in.L < 0.34) {
      EXPECT_GE(out.L, 0.34 - 0.01);
    }
    EXPECT_LE(out.C, 0.18 + 0.01);
    // The hue survives (chroma is reduced to fit, never a channel clipped).
    if (in.C > 0.05) {
      EXPECT_LT(std::abs(std::remainder(out.h - in.h, 2 * M_PI)), 0.05);
    }
  }
}

TEST(PlayerTint, PublishedColoursGiveTheSheetThemeAndCompanions) {
  PlayerTint::publish(QColor(0x3060c0), QColor(0xc03060));
  ASSERT_TRUE(PlayerTint::sheet());
  EXPECT_EQ(*PlayerTint::sheet(), PlayerTint::sheetColorFor(QColor(0x3060c0)));
  EXPECT_EQ(*PlayerTint::sheetAlt(), PlayerTint::sheetColorFor(QColor(0xc03060)));
  const auto theme = PlayerTint::themeOf();
  ASSERT_TRUE(theme);
  EXPECT_EQ(theme->brightness, Brightness::Dark);
  EXPECT_EQ(theme->surface, *PlayerTint::sheet());
  EXPECT_LE(hsl::fromColor(*PlayerTint::queueReveal()).l, 0.5 + 1e-6);
  EXPECT_TRUE(PlayerTint::onContainer());

  UserSettings::instance()->setArtworkTintedPlayer(false);
  EXPECT_FALSE(PlayerTint::sheet());
  EXPECT_FALSE(PlayerTint::themeOf());
  EXPECT_FALSE(PlayerTint::container());
  UserSettings::instance()->setArtworkTintedPlayer(true);
  PlayerTint::clear();
  EXPECT_FALSE(PlayerTint::sheet());
}

class PlayerArtTintTest : public ArtworkStoreTest {
protected:
  void SetUp() override {
    ArtworkStoreTest::SetUp();
    TestAccess<ArtworkPalette>::forgetAll();
    TestAccess<PlayerArtTint>::forgetMemos();
  }
  // A music file with a sidecar picture of one hue.
  QString track(const QString& name, double hue) {
    const QString music =
        writeFile(tmp.filePath(name + QStringLiteral("/") + name + QStringLiteral(".mod")), "m");
    writeFile(music + QStringLiteral(".png"), encoded(solidImage(hsl::toColor({hue, 0.8, 0.5}))));
    return music;
  }
  static double publishedHue() { return hsl::fromColor(*PlayerTint::primary()).h; }
};

TEST_F(PlayerArtTintTest, EachTrackIsColouredByItsArtworkAndAgainAtOnce) {
  const QString a = track(QStringLiteral("a"), 120), b = track(QStringLiteral("b"), 240);
  {
    PlayerArtTint tint;
    tint.trackChanged({a, {}, {}, {}, {}, {}});
    ASSERT_TRUE(waitUntil([] { return PlayerTint::primary().has_value(); }, 3000));
    EXPECT_LT(hueDistance(publishedHue(), 120), 2);
    EXPECT_EQ(tint.artPath(), a + QStringLiteral(".png"));

    tint.trackChanged({b, {}, {}, {}, {}, {}});
    // Never the previous track's colour: untinted until b's colours are known (which a fast
    // extraction may already have published by the time trackChanged returns).
    if (PlayerTint::primary()) {
      EXPECT_GT(hueDistance(publishedHue(), 120), 2);
    }
    ASSERT_TRUE(waitUntil([] { return PlayerTint::primary().has_value(); }, 3000));
    EXPECT_LT(hueDistance(publishedHue(), 240), 2);

    tint.trackChanged({a, {}, {}, {}, {}, {}});
    ASSERT_TRUE(PlayerTint::primary());  // remembered: no wait
    EXPECT_LT(hueDistance(publishedHue(), 120), 2);
  }
  EXPECT_FALSE(PlayerTint::primary());  // the screen went: nothing is published
}

TEST_F(PlayerArtTintTest, WithoutArtworkThePlatformPictureColoursIt) {
  const QString music = writeFile(tmp.filePath(QStringLiteral("x/Tune.sid")), "s");
  writeFile(tmp.filePath(QStringLiteral("x/other.mod")), "m");
  PlayerArtTint tint;
  tint.trackChanged({music, {}, {}, {}, QStringLiteral("libsidplayfp"), {}});
  ASSERT_TRUE(waitUntil([] { return PlayerTint::primary().has_value(); }, 3000));
  EXPECT_FALSE(tint.artPath());
  const auto expected = ArtworkPalette::extract(
      QImage::fromData(placeholderBytes(QStringLiteral("assets/placeholders/c64.png")))
          .scaled(64, 64));
  ASSERT_TRUE(expected);
  EXPECT_LT(hueDistance(publishedHue(), hsl::fromColor(expected->primary).h), 3);
}

}  // namespace
