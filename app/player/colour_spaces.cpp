/*
 * Converts between QColor and two hue-based models, and measures luminance and hue difference. Hue
 * is in degrees on the HSL side and in radians on the OKLCH side, so the two must not be mixed.
 * The OKLCH route goes through linear light: decode, matrix, cube root, matrix, and the same
 * backwards, with a gamut search before encoding.
 */
#include "player/colour_spaces.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// fmod keeps the sign of its input, so negatives need the extra turn: -30 becomes 330, and 725
// becomes 5.
double wrapHue(double h) {
  h = std::fmod(h, 360.0);
  return h < 0 ? h + 360.0 : h;
}

double linearise(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

double encode(double v) {
  return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
}

using Rgb = std::array<double, 3>;

Rgb oklabToLinear(double L, double a, double b) {
  const double l_ = L + 0.3963377774 * a + 0.2158037573 * b;
  const double m_ = L - 0.1055613458 * a - 0.0638541728 * b;
  const double s_ = L - 0.0894841775 * a - 1.2914855480 * b;
  const double l = l_ * l_ * l_, m = m_ * m_ * m_, s = s_ * s_ * s_;
  return {+4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
          -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
          -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s};
}

// The small tolerance keeps rounding in the matrices from rejecting colours on the edge, such as
// pure white.
bool inGamut(const Rgb& rgb) {
  return std::all_of(rgb.begin(), rgb.end(), [](double v) { return v >= -0.0001 && v <= 1.0001; });
}

Rgb linearAt(double h, double L, double C) {
  return oklabToLinear(L, C * std::cos(h), C * std::sin(h));
}

}  // namespace

namespace hsl {

Hsl fromColor(const QColor& c) {
  const double r = c.redF(), g = c.greenF(), b = c.blueF();
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  const double l = (mx + mn) / 2.0, d = mx - mn;
  // Returns before the divisions by d; this also covers black and white, where the saturation
  // divisor would be zero.
  if (d == 0.0) return {0.0, 0.0, l};
  const double s = d / (1.0 - std::abs(2.0 * l - 1.0));
  double h;
  // When red leads and g is below b, adding 6 keeps the hue positive: (1, 0, 0.5) gives 5.5, so
  // 330 degrees.
  if (mx == r)
    h = 60.0 * std::fmod((g - b) / d + 6.0, 6.0);
  else if (mx == g)
    h = 60.0 * ((b - r) / d + 2.0);
  else
    h = 60.0 * ((r - g) / d + 4.0);
  return {wrapHue(h), std::clamp(s, 0.0, 1.0), l};
}

QColor toColor(const Hsl& v) {
  const double h = wrapHue(v.h), s = std::clamp(v.s, 0.0, 1.0), l = std::clamp(v.l, 0.0, 1.0);
  // For h 30, s 1, l 0.5: chroma 1, x 0.5, m 0, so the result is (1, 0.5, 0).
  const double chroma = (1.0 - std::abs(2.0 * l - 1.0)) * s;
  const double x = chroma * (1.0 - std::abs(std::fmod(h / 60.0, 2.0) - 1.0));
  const double m = l - chroma / 2.0;
  double r = 0, g = 0, b = 0;
  if (h < 60)
    r = chroma, g = x;
  else if (h < 120)
    r = x, g = chroma;
  else if (h < 180)
    g = chroma, b = x;
  else if (h < 240)
    g = x, b = chroma;
  else if (h < 300)
    r = x, b = chroma;
  else
    r = chroma, b = x;
  return QColor::fromRgbF(float(std::clamp(r + m, 0.0, 1.0)), float(std::clamp(g + m, 0.0, 1.0)),
                          float(std::clamp(b + m, 0.0, 1.0)));
}

}  // namespace hsl

namespace oklch {

Lch fromColor(const QColor& c) {
  const double r = linearise(c.redF()), g = linearise(c.greenF()), b = linearise(c.blueF());
  const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
  const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
  const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
  const double L = 0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s;
  const double A = 1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s;
  const double B = 0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s;
  return {L, std::sqrt(A * A + B * B), std::atan2(B, A)};
}

QColor toColor(double h, double L, double C) {
  Rgb rgb = linearAt(h, L, C);
  if (!inGamut(rgb)) {
    // lo is 0 or a chroma that has passed the test, so the result is taken from lo, not from mid.
    // Ten halvings narrow the interval to C / 1024: for C 0.2 about 0.0002.
    double lo = 0.0, hi = C;
    for (int i = 0; i < 10; ++i) {
      const double mid = (lo + hi) / 2.0;
      (inGamut(linearAt(h, L, mid)) ? lo : hi) = mid;
    }
    rgb = linearAt(h, L, lo);
  }
  auto channel = [](double v) { return float(std::clamp(encode(std::max(0.0, v)), 0.0, 1.0)); };
  return QColor::fromRgbF(channel(rgb[0]), channel(rgb[1]), channel(rgb[2]));
}

}  // namespace oklch

double relativeLuminance(const QColor& c) {
  auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
}

// 350 and 10 differ by 340, which is over half a turn, so the result is 20.
double hueDistance(double a, double b) {
  const double x = std::fmod(std::abs(a - b), 360.0);
  return x > 180.0 ? 360.0 - x : x;
}
