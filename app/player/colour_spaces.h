#pragma once
// Colour conversions of the artwork colours: HSL as the palette and the backdrop shift
// colours, OKLCH (the published OKLab transform with the sRGB transfer curve) for the
// player's sheet colour, and the WCAG relative luminance. Plain functions; any thread.

#include <QColor>

namespace hsl {
struct Hsl {
  double h = 0.0;  // degrees, 0 up to 360
  double s = 0.0;  // 0..1
  double l = 0.0;  // 0..1
};
Hsl fromColor(const QColor& c);  // an achromatic colour has hue 0
// Opaque; the hue is taken modulo 360, saturation and lightness are clamped to 0..1.
QColor toColor(const Hsl& v);
}  // namespace hsl

namespace oklch {
struct Lch {
  double L = 0.0;
  double C = 0.0;
  double h = 0.0;  // radians
};
Lch fromColor(const QColor& c);
// The colour of (h, L, C); outside the sRGB gamut the chroma is bisected down (ten steps)
// until it fits, so the hue stays and no channel is clipped.
QColor toColor(double h, double L, double C);
}  // namespace oklch

// WCAG 2.0 relative luminance of an sRGB colour (0..1).
double relativeLuminance(const QColor& c);
// Circular distance of two hues in degrees (0..180).
double hueDistance(double a, double b);
