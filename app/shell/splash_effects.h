#pragma once
// The launch intro's effects: the table of the seven effects (each a fragment shader that
// paints the whole window, three of them with an overlay painted above it), the choice of
// an effect at random or by the place of a press held during launch, and the three overlay
// painters (the word flying in as pixels through a star field, engraved by laser beams, or
// spelled in shaded balls).
//
// Logo geometry, in logical pixels of a window w × h: the logo square is 250 × 250 and
// centred; its emblem is the upper 0.582 of the image; the effects aim at the point 125
// right of and 95 below the square's top-left corner.
//
// The overlays keep process-wide caches (the star table and buckets, the laser plan), so
// they run on the GUI thread only. Nothing here allocates per frame once the caches exist.

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <array>
#include <optional>

class QPainter;

inline constexpr double kSplashLogoSide = 250.0;
inline constexpr double kSplashLogoTopFraction = 0.582;

// What an overlay is given for one frame.
struct SplashFrame {
  double t = 0;     // the intro's progress, 0..1
  double seed = 0;  // the intro's random seed, 0..1
  QRectF logo;      // the logo square
  QPointF centre;   // the logo centre point
  // The splash image's pixels as RGBA bytes, row after row (4 bytes a pixel, no padding);
  // null until they have been read.
  const uchar* pixels = nullptr;
  int width = 0;
  int height = 0;
  const QImage* image = nullptr;  // the splash image, for drawing

  // The pixel at the fractional position (u, v) as 0xAARRGGBB; none without pixels.
  std::optional<quint32> logoPixelAt(double u, double v) const;
  // The emblem's pink (opaque), or the brand's pink when the image has none there.
  QColor brandPink() const;
  // The emblem's rectangle in the image.
  QRectF logoSrc() const;
};

using SplashOverlay = void (*)(QPainter&, QSizeF, const SplashFrame&);

struct SplashEffect {
  const char* shaderAsset;  // key of the fragment shader among the assets
  int durationMs;
  SplashOverlay overlay;  // none, or painted above the shader
  bool logoTop;           // the intro draws the emblem above shader and overlay
};

// The seven effects; an effect's index is what pickRandomEffect draws and
// splashEffectIndexAt answers.
const std::array<SplashEffect, 7>& splashEffects();
const SplashEffect& pickRandomEffect();
// The effect a press chooses by its place on a 3 × 5 grid over the window (row by row),
// or none for a cell without an effect or a window without area. Physical pixels.
std::optional<int> splashEffectIndexAt(QPointF position, QSizeF size);

// The logo square and centre point in a window of this size.
QRectF splashLogoRect(QSizeF window);
QPointF splashLogoCentre(QSizeF window);

// The fade-out factor: 1 until t = 0.82, then a smooth step down to 0 at t = 1.
double splashDissolveAlpha(double t);

void splashStarfieldOverlay(QPainter& p, QSizeF size, const SplashFrame& frame);
void splashLaserOverlay(QPainter& p, QSizeF size, const SplashFrame& frame);
void splashVectorBallsOverlay(QPainter& p, QSizeF size, const SplashFrame& frame);

namespace splashfx {
// frac(sin(x × 12.9898) × 43758.5453).
double sinHash(double x);
// A point on the window's edge, clockwise from the top-left corner, at fraction frac(p).
QPointF rimPoint(QSizeF size, double p);
// x rounded to single precision, as the shaders receive the seed.
double f32(double x);
// The star bucket of a star at depth fraction f (0..1): 2 × brightness step + 1 for pink,
// or -1 when the star is too far to draw. A fraction of 0 (or one so small that the step
// rounds up to 8) draws with the brightest step, 7.
int starfieldBucket(double f, bool pink);
}  // namespace splashfx
