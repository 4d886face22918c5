/*
 * Checks that colour schemes derived from a seed stay readable, repeatable and close to the seed's
 * hue. The parameterised suite builds one scheme per seed and brightness and measures its
 * foreground and background pairs. The plain tests look at the tonal palette and at readableOn,
 * which fits one colour to a given background.
 */
#include <gtest/gtest.h>

#include "ui/theme.h"

namespace {

struct SeedCase {
  QColor seed;
  Brightness brightness;
};

class SchemeContrast : public ::testing::TestWithParam<SeedCase> {};

TEST_P(SchemeContrast, PairsStayReadable) {
  const ColorScheme s = ColorScheme::fromSeed(GetParam().seed, GetParam().brightness);
  struct Pair {
    const char* name;
    QColor fg, bg;
    double min;
  };
  // Each row names the colour drawn on top before its ground, then the lowest contrast ratio
  // accepted. The two onSurface rows demand 7.0, the others 4.5.
  const Pair pairs[] = {
      {"onPrimary/primary", s.onPrimary, s.primary, 4.5},
      {"onPrimaryContainer/primaryContainer", s.onPrimaryContainer, s.primaryContainer, 4.5},
      {"onSecondaryContainer/secondaryContainer", s.onSecondaryContainer, s.secondaryContainer,
       4.5},
      {"onTertiary/tertiary", s.onTertiary, s.tertiary, 4.5},
      {"onSurface/surface", s.onSurface, s.surface, 7.0},
      {"onSurfaceVariant/surface", s.onSurfaceVariant, s.surface, 4.5},
      {"onSurface/surfaceContainerHighest", s.onSurface, s.surfaceContainerHighest, 7.0},
      {"onInverseSurface/inverseSurface", s.onInverseSurface, s.inverseSurface, 4.5},
      {"onError/error", s.onError, s.error, 4.5},
      {"onErrorContainer/errorContainer", s.onErrorContainer, s.errorContainer, 4.5},
  };
  // EXPECT rather than ASSERT keeps the loop going, so one run lists every pair that falls short.
  for (const Pair& p : pairs)
    EXPECT_GE(contrastRatio(p.fg, p.bg), p.min)
        << p.name << " " << p.fg.name().toStdString() << " on " << p.bg.name().toStdString();
  if (GetParam().brightness == Brightness::Light)
    EXPECT_GT(toneOf(s.surface), 90);
  else
    EXPECT_LT(toneOf(s.surface), 10);
}

INSTANTIATE_TEST_SUITE_P(
    Seeds, SchemeContrast,
    ::testing::Values(SeedCase{QColor(103, 58, 183), Brightness::Light},
                      SeedCase{QColor(103, 58, 183), Brightness::Dark},
                      SeedCase{QColor(255, 255, 0), Brightness::Light},  // light, vivid seed
                      SeedCase{QColor(255, 255, 0), Brightness::Dark},
                      SeedCase{QColor(0, 0, 255), Brightness::Light},
                      SeedCase{QColor(128, 128, 128), Brightness::Dark},  // no chroma at all
                      SeedCase{QColor(0, 0, 0), Brightness::Light}));

// The hue check works in degrees: hslHueF answers a fraction of the circle, times 360, with 20
// degrees of room. The plain difference does not wrap at 360, so it suits a violet seed but not
// one near red, where 355 and 5 would count as 350 apart.
TEST(Scheme, SameSeedGivesSameSchemeAndKeepsItsHue) {
  const ColorScheme a = ColorScheme::fromSeed(Theme::seed(), Brightness::Light);
  const ColorScheme b = ColorScheme::fromSeed(Theme::seed(), Brightness::Light);
  EXPECT_EQ(a.primary, b.primary);
  EXPECT_EQ(a.surface, b.surface);
  EXPECT_EQ(a.tertiaryContainer, b.tertiaryContainer);
  // The primary colour is a violet like its seed, not a drifted hue.
  EXPECT_NEAR(a.primary.hslHueF() * 360, Theme::seed().hslHueF() * 360, 20);
  const ColorScheme dark = ColorScheme::fromSeed(Theme::seed(), Brightness::Dark);
  EXPECT_NE(a.primary, dark.primary);
}

TEST(Scheme, TonesAreMonotonicAndEndAtBlackAndWhite) {
  const TonalPalette p = TonalPalette::fromColor(Theme::seed());
  EXPECT_EQ(p.tone(0), QColor(0, 0, 0));
  EXPECT_EQ(p.tone(100), QColor(255, 255, 255));
  // Starts below 0 so that black, at tone 0, passes the strict comparison.
  double last = -1;
  for (int t = 0; t <= 100; t += 10) {
    const double l = toneOf(p.tone(t));
    EXPECT_GT(l, last) << t;
    EXPECT_NEAR(l, t, 1.5) << t;  // gamut mapping keeps the tone
    last = l;
  }
}

}  // namespace

TEST(Scheme, ReadableOnReachesTheRatioAndKeepsWhatAlreadyReadsWell) {
  struct Case {
    QColor fg, bg;
  };
  // QColor built from an integer ignores the top byte, so these values without alpha are opaque.
  const Case cases[] = {
      {QColor(0x6750a4), QColor(0x5a3a10)},  // a primary on a dark tint: lightened
      {QColor(0xd0bcff), QColor(0xe8d8a0)},  // a pale accent on a light panel: darkened
      {QColor(0x808080), QColor(0x777777)},  // grey on grey
      {QColor(0xffffff), QColor(0x101010)},  // already readable: unchanged
  };
  for (const Case& c : cases) {
    const QColor out = readableOn(c.fg, c.bg);
    EXPECT_GE(contrastRatio(out, c.bg), 4.5) << c.fg.name().toStdString();
    // The measured ratio decides, not a mark in the table, so a new case sorts itself: white on
    // 0x101010 must come back unchanged, while the two greys, only 9 levels apart, must be moved
    // to 4.5.
    if (contrastRatio(c.fg, c.bg) >= 4.5) {
      EXPECT_EQ(out, c.fg);
    }
  }
  // Only as far as needed: the dark tint's result keeps some of the primary's colour.
  EXPECT_NE(readableOn(QColor(0x6750a4), QColor(0x5a3a10)), QColor(Qt::white));
}
