// The intro's effects drawn on the processor: each is the fragment program of its asset
// (shaders/splash_fx_*.frag over splash_common.glsl) written again in C++, a function of the
// pixel's position in logical pixels, with the same uniforms. A frame is drawn on a pool
// thread at a size that keeps its pixel count within a budget and scaled up when shown.
#include "shell/splash_renderer.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include "shell/splash_effects.h"

namespace {

// ---------------------------------------------------------------- GLSL's vocabulary

struct V2 {
  float x = 0, y = 0;
};
struct V3 {
  float x = 0, y = 0, z = 0;
};
struct V4 {
  float x = 0, y = 0, z = 0, w = 0;
};

V2 operator+(V2 a, V2 b) { return {a.x + b.x, a.y + b.y}; }
V2 operator-(V2 a, V2 b) { return {a.x - b.x, a.y - b.y}; }
V2 operator*(V2 a, float k) { return {a.x * k, a.y * k}; }
V2 operator/(V2 a, V2 b) { return {a.x / b.x, a.y / b.y}; }
V2 operator/(V2 a, float k) { return {a.x / k, a.y / k}; }
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator*(V3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }
V3 operator*(V3 a, V3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
V4 operator*(V4 a, float k) { return {a.x * k, a.y * k, a.z * k, a.w * k}; }

// The result is never negative for finite x, so fract(-0.25) is 0.75. Hashes, bars and tiles left
// of or above zero rely on that.
float fract(float x) { return x - std::floor(x); }
// Takes the sign of y, unlike std::fmod: mod(-1, 2) is 1, so the chequers keep alternating across
// negative cells.
float mod(float x, float y) { return x - y * std::floor(x / y); }
float clamp01(float x) { return std::clamp(x, 0.0f, 1.0f); }
// t is not clamped here; callers pass a value already within 0 to 1.
float mixf(float a, float b, float t) { return a + (b - a) * t; }
V3 mix(V3 a, V3 b, float t) { return {mixf(a.x, b.x, t), mixf(a.y, b.y, t), mixf(a.z, b.z, t)}; }
V4 mix(V4 a, V4 b, float t) {
  return {mixf(a.x, b.x, t), mixf(a.y, b.y, t), mixf(a.z, b.z, t), mixf(a.w, b.w, t)};
}
float smoothstep(float e0, float e1, float x) {
  const float t = clamp01((x - e0) / (e1 - e0));
  return t * t * (3.0f - 2.0f * t);
}
float step(float edge, float x) { return x < edge ? 0.0f : 1.0f; }
float dot(V2 a, V2 b) { return a.x * b.x + a.y * b.y; }
float length(V2 a) { return std::sqrt(dot(a, a)); }
V2 floorv(V2 a) { return {std::floor(a.x), std::floor(a.y)}; }
V2 fractv(V2 a) { return {fract(a.x), fract(a.y)}; }
V2 maxv(V2 a, V2 b) { return {std::max(a.x, b.x), std::max(a.y, b.y)}; }
V3 cosv(V3 a) { return {std::cos(a.x), std::cos(a.y), std::cos(a.z)}; }
V3 splat(float k) { return {k, k, k}; }

constexpr V3 kBackground{22.0f / 255, 10.0f / 255, 30.0f / 255};
constexpr V3 kPink{245.0f / 255, 46.0f / 255, 147.0f / 255};
constexpr float kTau = 6.2831853f;

// ---------------------------------------------------------------- splash_common.glsl

// What every effect reads: the uniforms, and the picture as straight-indexed premultiplied
// RGBA bytes (row 0 at the top).
struct Uniforms {
  // Logical pixels, as are logo and centre, so an effect looks the same at any render size.
  V2 size;
  float t = 0;
  V4 logo;  // left, top, width, height
  V2 centre;
  float seed = 0;
  // Borrowed from the QImage given to draw(), which must stay alive and unchanged while the frame
  // is computed.
  const uchar* image = nullptr;
  int imageW = 0, imageH = 0;
};

// A repeatable pseudo-random value for a position: the same cell gets the same number in every
// frame, so grain and dissolve do not flicker.
float hash(V2 p) { return fract(std::sin(dot(p, V2{12.9898f, 78.233f})) * 43758.5453f); }

// texture2D with linear filtering and edges clamped, v = 0 at the top.
V4 texture(const Uniforms& u, V2 uv) {
  if (!u.image) return {};
  // Texel centres lie at half positions, hence the 0.5. In a picture 4 wide, uv.x = 0.5 gives fx =
  // 1.5, so texels 1 and 2 are blended equally.
  const float fx = uv.x * float(u.imageW) - 0.5f, fy = uv.y * float(u.imageH) - 0.5f;
  const float x0f = std::floor(fx), y0f = std::floor(fy);
  const float ax = fx - x0f, ay = fy - y0f;
  const auto at = [&](int x, int y) {
    // At uv.x = 0 the left neighbour is column -1; clamping makes it column 0, so the edge blends
    // with itself.
    x = std::clamp(x, 0, u.imageW - 1);
    y = std::clamp(y, 0, u.imageH - 1);
    // No stride is needed: four-byte pixels already meet QImage's 32-bit row alignment, so rows
    // have no padding.
    const uchar* px = u.image + (size_t(y) * size_t(u.imageW) + size_t(x)) * 4;
    return V4{px[0] / 255.0f, px[1] / 255.0f, px[2] / 255.0f, px[3] / 255.0f};
  };
  const int x0 = int(x0f), y0 = int(y0f);
  return mix(mix(at(x0, y0), at(x0 + 1, y0), ax), mix(at(x0, y0 + 1), at(x0 + 1, y0 + 1), ax), ay);
}

V4 logoAt(const Uniforms& u, V2 p) {
  const V2 uv = (p - V2{u.logo.x, u.logo.y}) / V2{u.logo.z, u.logo.w};
  // texture() clamps to the edge, so without this test the picture's border pixels would smear
  // across the whole window.
  if (uv.x < 0 || uv.y < 0 || uv.x > 1 || uv.y > 1) return {};
  return texture(u, uv);
}

// above is premultiplied, so its colour is added as it is and only the opaque colour below is
// weakened by its alpha.
V3 over(V3 below, V4 above) { return V3{above.x, above.y, above.z} + below * (1.0f - above.w); }

V4 dissolve(const Uniforms& u, V2 p, V3 rgb) {
  // Stays 0 until t = 0.82, where a is 1 for every hash value, and reaches 1 at t = 1, where a is
  // 0 for every one. In between, squares of 6 logical pixels vanish in hash order: with h = 0.5
  // and t = 0.91, a is (0.6 - 0.55) * 10 = 0.5. The factor 10 makes each square go quickly, and
  // the 0.1 and 1.1 make room for that ramp at both ends.
  const float k = clamp01((u.t - 0.82f) / 0.18f);
  const float h = hash(floorv(p / 6.0f) + V2{u.seed * 97.0f, u.seed * 97.0f});
  const float a = clamp01((h + 0.1f - k * 1.1f) * 10.0f);
  return {rgb.x * a, rgb.y * a, rgb.z * a, a};
}

// ---------------------------------------------------------------- the effects

V3 copperRamp(const Uniforms& u, float x) {
  const float bar = std::floor(x);
  const float f = fract(x);
  // A triangle over each bar, 0 at its edges and 1 in the middle: x = 2.25 is bar 2 with k = 0.5.
  // The high power below leaves a narrow highlight on the crest.
  const float k = 1.0f - std::abs(f * 2.0f - 1.0f);
  const V3 hue =
      splat(0.55f) + cosv((splat(bar * 0.23f + u.seed) + V3{0.0f, 0.12f, 0.3f}) * kTau) * 0.45f;
  return hue * std::pow(k, 0.8f) + splat(std::pow(k, 12.0f)) * 0.35f;
}

V4 copper(const Uniforms& u, V2 p) {
  const float t = u.t;
  // Rows go in pairs, so each stripe is two logical pixels high.
  const float line = std::floor(p.y / 2.0f) * 2.0f;
  const float roll = line / 46.0f + std::sin(line * 0.006f + t * 2.2f) * 1.3f - t * 2.0f;
  V3 col = copperRamp(u, roll) * 0.85f;
  col = mix(col, kBackground, smoothstep(0.45f, 0.8f, t));
  const V4 logo = logoAt(u, p);
  const V2 uv = (p - V2{u.logo.x, u.logo.y}) / V2{u.logo.z, u.logo.w};
  const float open = smoothstep(0.05f, 0.42f, t);
  // The picture opens up and down from 45% of its height. With open = 0.5, rows from 0.175 to
  // 0.725 show; the divisor 0.55 is the distance to the far edge, so open = 1 uncovers everything.
  const float shown = step(std::abs(uv.y - 0.45f) / 0.55f, open);
  const V3 metal = copperRamp(u, line / 24.0f - t * 3.0f + 0.5f) * 1.15f;
  // Metal takes the picture's shape by being scaled with its alpha, which also keeps it
  // premultiplied for the mix with the real picture and for over().
  const V4 cast{metal.x * logo.w, metal.y * logo.w, metal.z * logo.w, logo.w};
  const V4 face = mix(cast, logo, smoothstep(0.45f, 0.7f, t));
  col = over(col, face * shown);
  return dissolve(u, p, col);
}

// Draws only the metal plate and its heat; the engraved word comes from splashLaserOverlay,
// painted over this frame.
V4 laser(const Uniforms& u, V2 p) {
  const float t = u.t;
  // One hash changes with every row and every 41 pixels across, the other only with pairs of rows;
  // together they give horizontal brushed streaks.
  const float grain = hash(V2{std::floor(p.y), std::floor(p.x / 41.0f)}) * 0.5f +
                      hash(V2{std::floor(p.y / 2.0f), 7.0f}) * 0.5f;
  V3 col = mix(V3{0.06f, 0.035f, 0.08f}, V3{0.12f, 0.08f, 0.14f}, grain * 0.6f);
  const V2 d = (p - u.size * 0.5f) / u.size;
  col = col * (1.0f - dot(d, d) * 1.2f);
  const V2 logoXy{u.logo.x, u.logo.y}, logoZw{u.logo.z, u.logo.w};
  // The band between 22% and 78% across and 58% and 70% down is about the area the overlay's plan
  // engraves, so the heat must move with that grid if either changes.
  const V2 band0 = logoXy + V2{logoZw.x * 0.22f, logoZw.y * 0.58f};
  const V2 band1 = logoXy + V2{logoZw.x * 0.78f, logoZw.y * 0.70f};
  // Distance outside the band along each axis, zero within it; heat is therefore full inside and
  // falls off exponentially around it.
  const V2 outside = maxv(maxv(band0 - p, p - band1), V2{0, 0});
  const float heat = std::exp(-length(outside) / 26.0f) * smoothstep(0.13f, 0.25f, t) *
                     (1.0f - smoothstep(0.72f, 0.85f, t));
  col = col + V3{0.55f, 0.12f, 0.05f} * (heat * 0.55f);
  col = mix(kBackground, col, smoothstep(0.0f, 0.1f, t));
  return dissolve(u, p, col);
}

V4 raster(const Uniforms& u, V2 p) {
  const float t = u.t;
  V3 col = kBackground;
  for (int i = 0; i < 6; i++) {
    const float fi = float(i);
    const float y = u.size.y * (0.5f + 0.42f * std::sin(t * 6.5f + fi * 0.85f + u.seed * kTau));
    const float d = std::abs(p.y - y) / 16.0f;
    // Bars are 32 pixels high and mixed in order of i, so a later bar covers an earlier one where
    // they cross.
    if (d < 1.0f) {
      const V3 hue =
          splat(0.5f) + cosv((splat(fi * 0.16f + u.seed) + V3{0.0f, 0.33f, 0.67f}) * kTau) * 0.5f;
      const float k = 1.0f - d * d;
      col = mix(col, hue * (0.3f + 0.7f * k) + splat(std::pow(k, 10.0f)) * 0.5f, k);
    }
  }
  col = mix(col, kBackground, smoothstep(0.5f, 0.75f, t));
  // Runs from 6 pixels above the picture to 6 below it, so both edges are fully passed. Only rows
  // above the beam show the picture.
  const float beam = u.logo.y - 6.0f + (u.logo.w + 12.0f) * smoothstep(0.06f, 0.58f, t);
  if (p.y < beam) {
    float shake = (1.0f - smoothstep(0.25f, 0.7f, t)) * 10.0f * std::sin(p.y * 0.21f + t * 55.0f);
    // The shake is zero right at the beam and grows over the 30 pixels above it, so fresh rows
    // appear in place.
    shake *= smoothstep(0.0f, 30.0f, beam - p.y);
    col = over(col, logoAt(u, p + V2{shake, 0.0f}));
  }
  const float near = step(u.logo.x - 30.0f, p.x) * step(p.x, u.logo.x + u.logo.z + 30.0f);
  col = col + V3{1.0f, 0.8f, 0.95f} * (near * std::exp(-std::abs(p.y - beam) / 2.0f) *
                                       (1.0f - smoothstep(0.56f, 0.62f, t)));
  return dissolve(u, p, col);
}

V4 rotozoom(const Uniforms& u, V2 p) {
  const float t = u.t;
  const float e = smoothstep(0.05f, 0.72f, t);
  // Angle reaches 0 and zoom reaches 1 together at t = 0.72, so the picture ends upright in its
  // own rectangle.
  const float angle = (1.0f - e) * (5.5f + u.seed * 2.0f);
  const float zoom = mixf(0.2f, 1.0f, e * e);
  const float s = std::sin(angle), c = std::cos(angle);
  const V2 d = p - u.centre;
  // Maps a window pixel back to the picture. Dividing by a zoom of 0.2 spreads the lookups five
  // times wider, so the tiles look five times smaller.
  const V2 q = u.centre + V2{c * d.x - s * d.y, s * d.x + c * d.y} / zoom;
  const V2 uv = (q - V2{u.logo.x, u.logo.y}) / V2{u.logo.z, u.logo.w};
  const float single = smoothstep(0.55f, 0.82f, t);
  const float chequer = mod(std::floor(uv.x * 2.0f) + std::floor(uv.y * 2.0f), 2.0f);
  const V3 plane = mix(V3{0.2f, 0.07f, 0.28f}, V3{0.45f, 0.1f, 0.36f}, chequer);
  V3 col = mix(plane, kBackground, single);
  const V4 tiled = texture(u, fractv(uv));
  // Fades from endless tiles to the single picture, complete at t = 0.82, just as dissolve()
  // begins.
  const V4 logo = mix(tiled, logoAt(u, q), single);
  col = over(col, logo);
  return dissolve(u, p, col);
}

float noise(V2 p) {
  const V2 i = floorv(p);
  V2 f = fractv(p);
  // Smoothing the fractions flattens the slope at cell borders; plain linear blending would show
  // the grid as creases.
  f = V2{f.x * f.x * (3.0f - 2.0f * f.x), f.y * f.y * (3.0f - 2.0f * f.y)};
  return mixf(mixf(hash(i), hash(i + V2{1, 0}), f.x),
              mixf(hash(i + V2{0, 1}), hash(i + V2{1, 1}), f.x), f.y);
}

V4 starfield(const Uniforms& u, V2 p) {
  const float t = u.t;
  const V2 d = (p - u.size * 0.5f) / length(u.size);
  V3 col = mix(V3{0.13f, 0.05f, 0.2f}, kBackground * 0.6f, smoothstep(0.0f, 0.6f, length(d)));
  const V2 drift{u.seed * 40.0f, t * 0.6f};
  // The two noise layers drift in opposite directions, so the cloud changes shape instead of
  // merely sliding.
  const float nebula = noise(p / 140.0f + drift) * 0.65f + noise(p / 55.0f - drift) * 0.35f;
  col = col + V3{0.18f, 0.03f, 0.14f} * (nebula * smoothstep(0.7f, 0.0f, length(d)));
  // On a grid of 128 cells a side laid over the picture, this is the cell counted from the corner
  // of a block 72 wide and 16 high. The numbers must match those in drawWriteOn.
  const V2 cell =
      floorv((p - V2{u.logo.x, u.logo.y}) / V2{u.logo.z, u.logo.w} * 128.0f) - V2{28.0f, 74.0f};
  if (cell.x >= 0 && cell.x < 72 && cell.y >= 0 && cell.y < 16) {
    // The seed, below 1, picks one of eight writing orders. With seed 0.7, k is 5: row by row,
    // columns as they are, rows mirrored.
    const float k = std::floor(u.seed * 8.0f);
    const float rowByRow = mod(k, 2.0f);
    const float mirrorCol = mod(std::floor(k / 2.0f), 2.0f);
    const float mirrorRow = std::floor(k / 4.0f);
    const float c = mirrorCol > 0.5f ? 71.0f - cell.x : cell.x;
    const float r = mirrorRow > 0.5f ? 15.0f - cell.y : cell.y;
    const float n = rowByRow > 0.5f ? r * 72.0f + c : c * 16.0f + r;
    const float head = (t - 0.2f) / 0.52f * 1152.0f;
    // This shows the cells up to the head; drawWriteOn flies in the ones after it. Both use the
    // same head, so each cell is handed over as it lands. At t = 0.46 the head is at cell 576,
    // half of 1152.
    if (n <= std::floor(head)) col = over(col, logoAt(u, p));
  }
  return dissolve(u, p, col);
}

V3 faceColour(float k) {
  if (k < 0.5f) return {0.96f, 0.18f, 0.58f};
  if (k < 1.5f) return {0.45f, 0.25f, 0.85f};
  if (k < 2.5f) return {0.98f, 0.62f, 0.84f};
  return {0.25f, 0.12f, 0.45f};
}

V4 twister(const Uniforms& u, V2 p) {
  const float t = u.t;
  V3 col = kBackground;
  const float cx = u.size.x * 0.5f;
  const float radius = 90.0f;
  const float a = p.y * 0.011f * (0.6f + 0.4f * std::sin(t * 2.4f + u.seed * kTau)) + t * 7.0f;
  const float fade = 1.0f - smoothstep(0.5f, 0.8f, t);
  for (int k = 0; k < 4; k++) {
    const float fk = float(k);
    const float x0 = cx + radius * std::sin(a + fk * kTau / 4.0f);
    const float x1 = cx + radius * std::sin(a + (fk + 1.0f) * kTau / 4.0f);
    // A face spans two neighbouring corners of the turning square; when its right corner lies left
    // of its left one it is turned away and is skipped.
    if (x1 > x0 && p.x >= x0 && p.x < x1) {
      // A face seen square on is radius times the root of 2 wide, which makes light 1; it darkens
      // as the face narrows.
      const float light = (x1 - x0) / (radius * 1.4142f);
      col = mix(col, faceColour(fk) * (0.35f + 0.65f * light), 0.85f * fade);
    }
  }
  const float settle = smoothstep(0.12f, 0.7f, t);
  const float b = (1.0f - settle) * (3.2f + 2.4f * std::sin(p.y * 0.022f + t * 5.0f));
  const float c = std::cos(b);
  // Rows seen edge-on are skipped, which also keeps the division by c below away from zero.
  if (std::abs(c) > 0.02f) {
    // Dividing by the cosine squeezes the row about the centre, and a negative cosine mirrors it;
    // that back side is tinted pink. Once settled, c is 1 and the row is unchanged.
    const float lx = u.centre.x + (p.x - u.centre.x) / c;
    const V4 logo = logoAt(u, V2{lx, p.y});
    const float shade = 0.45f + 0.55f * std::abs(c);
    const V3 tint = c < 0.0f ? kPink : splat(1.0f);
    const V3 rgb = V3{logo.x, logo.y, logo.z} * tint * shade;
    col = over(col, V4{rgb.x, rgb.y, rgb.z, logo.w});
  }
  return dissolve(u, p, col);
}

// Draws only sky, floor and horizon glow; the balls come from splashVectorBallsOverlay.
V4 vectorballs(const Uniforms& u, V2 p) {
  const float t = u.t;
  const float horizon = u.size.y * 0.62f;
  const V3 sky = mix(kBackground, V3{0.36f, 0.1f, 0.32f}, smoothstep(0.0f, horizon, p.y));
  V3 col = sky;
  if (p.y > horizon) {
    // Perspective by division: 100 pixels below the horizon depth is 0.4, at 40 pixels it is 1.
    // The lower limit of 1 caps it at 40 beside the horizon.
    const float depth = 40.0f / std::max(p.y - horizon, 1.0f);
    const float uu = (p.x - u.size.x * 0.5f) * depth;
    const float v = depth * 12.0f + t * 9.0f;
    const float chequer = mod(std::floor(uu / 6.0f) + std::floor(v), 2.0f);
    const V3 tile = mix(V3{0.12f, 0.05f, 0.17f}, V3{0.42f, 0.12f, 0.36f}, chequer);
    // Full within about 36 pixels of the horizon, which hides the tiles where they become too
    // small to sample cleanly.
    const float fog = clamp01(depth * 0.9f);
    col = mix(tile, V3{0.5f, 0.14f, 0.4f}, fog);
  }
  col = col + V3{1.0f, 0.4f, 0.75f} * (std::exp(-std::abs(p.y - horizon) / 3.0f) * 0.5f);
  col = mix(kBackground, col, smoothstep(0.0f, 0.12f, t));
  return dissolve(u, p, col);
}

using Program = V4 (*)(const Uniforms&, V2);

// Finds the program by the exact asset name used in splashEffects(). An unknown name gives
// nullptr, which load() reports as a failure and render() ignores.
Program programFor(const char* shaderAsset) {
  static const std::pair<const char*, Program> programs[] = {
      {"shaders/splash_fx_copper.frag", copper},
      {"shaders/splash_fx_laser.frag", laser},
      {"shaders/splash_fx_raster.frag", raster},
      {"shaders/splash_fx_rotozoom.frag", rotozoom},
      {"shaders/splash_fx_starfield.frag", starfield},
      {"shaders/splash_fx_twister.frag", twister},
      {"shaders/splash_fx_vectorballs.frag", vectorballs}};
  for (const auto& [asset, program] : programs)
    if (qstrcmp(asset, shaderAsset) == 0) return program;
  return nullptr;
}

// Clamps first because highlights and glows can push a channel above 1.
uint toByte(float c) { return uint(std::lround(clamp01(c) * 255.0f)); }

// One frame: every pixel's centre in logical pixels through the program.
QImage draw(Program program, const QImage& image, double seed, QSize logical, qreal dpr, double t,
            qint64 pixelBudget) {
  const QSizeF full = QSizeF(logical) * dpr;
  // An empty window yields a null image and avoids dividing by a zero width or area below.
  if (full.isEmpty()) return {};
  const double area = full.width() * full.height();
  // The root spreads the reduction over both sides: 2000 by 1000 pixels with a budget of 500000
  // gives 0.5, so 1000 by 500. A budget of zero or less sets no limit.
  const double scale =
      pixelBudget > 0 && area > double(pixelBudget) ? std::sqrt(double(pixelBudget) / area) : 1.0;
  const QSize pixels(std::max(1, int(std::lround(full.width() * scale))),
                     std::max(1, int(std::lround(full.height() * scale))));
  Uniforms u;
  u.size = {float(logical.width()), float(logical.height())};
  u.t = float(t);
  const QRectF logo = splashLogoRect(QSizeF(logical));
  u.logo = {float(logo.left()), float(logo.top()), float(logo.width()), float(logo.height())};
  const QPointF centre = splashLogoCentre(QSizeF(logical));
  u.centre = {float(centre.x()), float(centre.y())};
  u.seed = float(seed);
  u.image = image.constBits();
  u.imageW = image.width();
  u.imageH = image.height();
  QImage out(pixels, QImage::Format_ARGB32_Premultiplied);
  // Logical pixels per drawn pixel; the half added below samples at the centre. With a step of 2,
  // the first pixel samples at 1.
  const float sx = u.size.x / float(pixels.width()), sy = u.size.y / float(pixels.height());
  for (int y = 0; y < pixels.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    const float py = (float(y) + 0.5f) * sy;
    for (int x = 0; x < pixels.width(); ++x) {
      const V4 c = program(u, V2{(float(x) + 0.5f) * sx, py});
      line[x] = qRgba(int(toByte(c.x)), int(toByte(c.y)), int(toByte(c.z)), int(toByte(c.w)));
    }
  }
  // The ratio shrinks with the frame so its logical size stays the window's: 1000 of 2000 pixels
  // at ratio 2 becomes ratio 1, still 1000 logical pixels wide.
  out.setDevicePixelRatio(dpr * double(pixels.width()) / full.width());
  return out;
}

class CpuSplashRenderer : public SplashShaderRenderer {
public:
  CpuSplashRenderer(const SplashEffect& effect, const QImage& image, double seed,
                    qint64 pixelBudget)
      : program_(programFor(effect.shaderAsset)),
        image_(image.convertToFormat(QImage::Format_RGBA8888_Premultiplied)),
        seed_(seed),
        budget_(pixelBudget) {}

  // The answer is queued, so loaded or failed arrives after load() has returned, and not at all if
  // the renderer is gone by then.
  void load() override {
    QPointer<CpuSplashRenderer> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
          if (!self) return;
          if (self->program_)
            emit self->loaded();
          else
            emit self->failed(QStringLiteral("no program for this effect"));
        },
        Qt::QueuedConnection);
  }

  // Each call starts its own pool job, and overlapping frames may finish out of order; frameReady
  // therefore carries the t it was drawn for.
  void render(QSize logicalSize, qreal devicePixelRatio, double t) override {
    if (!program_) return;
    QPointer<CpuSplashRenderer> self(this);
    // Everything the frame needs is copied in: the renderer may go before the frame is done.
    QThreadPool::globalInstance()->start([self, program = program_, image = image_, seed = seed_,
                                          budget = budget_, logicalSize, devicePixelRatio, t] {
      QImage frame = draw(program, image, seed, logicalSize, devicePixelRatio, t, budget);
      // Posted to the application object, which does not depend on the renderer's life. The
      // guarded pointer is tested there, on the application's thread, just before the signal.
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [self, frame = std::move(frame), t] {
            if (self) emit self->frameReady(frame, t);
          },
          Qt::QueuedConnection);
    });
  }

private:
  Program program_;
  // Held in the byte order texture() reads. Copying it into a job shares the pixels and only
  // raises a reference count.
  QImage image_;
  double seed_;
  qint64 budget_;
};

}  // namespace

// The caller owns the result. A renderer is returned even for an effect without a program; call
// load() to learn of that.
std::unique_ptr<SplashShaderRenderer> makeCpuSplashRenderer(const SplashEffect& effect,
                                                            const QImage& image, double seed,
                                                            qint64 pixelBudget) {
  return std::make_unique<CpuSplashRenderer>(effect, image, seed, pixelBudget);
}
