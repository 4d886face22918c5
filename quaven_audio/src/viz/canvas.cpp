#include "viz/canvas.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <cwchar>

namespace qa::viz {

namespace {

// Rows of the 5x7 face, bit 4 the leftmost column.
struct Glyph {
  char c;
  uint8_t rows[7];
};
constexpr Glyph kGlyphs[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
    {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}},
    {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'=', {0x00, 0x00, 0x1F, 0x00, 0x1F, 0x00, 0x00}},
    {'^', {0x04, 0x0A, 0x11, 0x00, 0x00, 0x00, 0x00}},
    {'~', {0x00, 0x00, 0x08, 0x15, 0x02, 0x00, 0x00}},
    {'#', {0x0A, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x0A}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {'+', {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00}},
    {'/', {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00}},
    {'|', {0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'?', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04}},
};

struct GlyphTable {
  const uint8_t* rows[128] = {};
  constexpr GlyphTable() {
    for (const Glyph& g : kGlyphs) rows[static_cast<unsigned char>(g.c)] = g.rows;
  }
};
constexpr GlyphTable kTable;

inline uint32_t over(uint32_t dst, uint32_t src) {
  const uint32_t sa = src >> 24;
  if (sa == 255) return src;
  if (sa == 0 && (src & 0xFFFFFF) == 0) return dst;
  const uint32_t inv = 255 - sa;
  // Two channels at a time: R and B, then G and A.
  uint32_t rb = (dst & 0x00FF00FFu) * inv;
  uint32_t ga = ((dst >> 8) & 0x00FF00FFu) * inv;
  rb = ((rb + 0x00800080u + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
  ga = (ga + 0x00800080u + ((ga >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
  return src + (rb | ga);
}

// Four pixels at a time, as 32-bit words and as pairs of 16-bit channels: the compiler's
// default optimisation leaves the plain loops one pixel at a time, and frames are filled
// and blended mostly in long rows.
using Px4 = uint32_t __attribute__((vector_size(16)));
using Ch8 = uint16_t __attribute__((vector_size(16)));

static_assert(sizeof(wchar_t) == sizeof(uint32_t), "long spans are filled as wide characters");

void fillSpan(uint32_t* p, size_t n, uint32_t v) {
  // A frame's clear and its full rows: the C library's fill stores several times as much a
  // cycle as this loop, which stays for short spans, where a call costs more than it saves.
  if (n >= 64) {
    std::wmemset(reinterpret_cast<wchar_t*>(p), static_cast<wchar_t>(v), n);
    return;
  }
  const Px4 v4 = {v, v, v, v};
  size_t i = 0;
  for (; i + 4 <= n; i += 4) std::memcpy(p + i, &v4, sizeof v4);
  for (; i < n; ++i) p[i] = v;
}

// src over each of n pixels, exactly as over() computes it: each channel's product with
// the inverse alpha fits 16 bits, so the pairs of over() are lanes of their own here. Inline:
// a trace blends thousands of spans of two or three pixels a frame.
[[gnu::always_inline]] inline void blendSpan(uint32_t* p, size_t n, uint32_t src) {
  const uint32_t sa = src >> 24;
  if (sa == 255) return fillSpan(p, n, src);
  if (sa == 0 && (src & 0xFFFFFF) == 0) return;
  const uint16_t inv = static_cast<uint16_t>(255 - sa);
  const Px4 s4 = {src, src, src, src};
  const Px4 low = {0x00FF00FFu, 0x00FF00FFu, 0x00FF00FFu, 0x00FF00FFu};
  const Ch8 k = {inv, inv, inv, inv, inv, inv, inv, inv};
  const Ch8 half = {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};
  const auto blend = [&](Px4 d) {
    Ch8 rb = reinterpret_cast<Ch8>(d & low) * k;
    Ch8 ga = reinterpret_cast<Ch8>((d >> 8) & low) * k;
    rb = (rb + half + (rb >> 8)) >> 8;
    ga = (ga + half + (ga >> 8)) >> 8;
    return s4 + (reinterpret_cast<Px4>(rb) | (reinterpret_cast<Px4>(ga) << 8));
  };
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    Px4 d;
    std::memcpy(&d, p + i, sizeof d);
    const Px4 out = blend(d);
    std::memcpy(p + i, &out, sizeof out);
  }
  if (i + 2 <= n) {
    // Two pixels as one 64-bit word (a half-filled vector stalled on its load), each
    // pixel's sum kept to its own half.
    constexpr uint64_t kLow = 0x00FF00FF00FF00FFull, kHalf = 0x0080008000800080ull;
    uint64_t d;
    std::memcpy(&d, p + i, sizeof d);
    uint64_t rb = (d & kLow) * inv;
    uint64_t ga = ((d >> 8) & kLow) * inv;
    rb = ((rb + kHalf + ((rb >> 8) & kLow)) >> 8) & kLow;
    ga = (ga + kHalf + ((ga >> 8) & kLow)) & ~kLow;
    const uint64_t b = rb | ga;
    const uint32_t out[2] = {static_cast<uint32_t>(b) + src, static_cast<uint32_t>(b >> 32) + src};
    std::memcpy(p + i, out, sizeof out);
    i += 2;
  }
  if (i < n) p[i] = over(p[i], src);
}

std::atomic<bool> gFrameBgra{false};
std::atomic<bool> gFrameOnBlack{false};
std::atomic<uint64_t> gPictureIds{0};

// One word more into a 64-bit hash: combined, then spread over the whole word by the
// finaliser of splitmix64.
inline uint64_t mixIn(uint64_t h, uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  h ^= h >> 30;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 27;
  h *= 0x94D049BB133111EBull;
  return h ^ (h >> 31);
}

// std::lround for a line's edges without the library call, which cost more than the spans it
// bounded: half away from zero, exact through double; NaN as lround's answer comes out (0).
inline int roundEdge(float x) {
  if (!(x == x)) return 0;
  const double d = std::clamp(static_cast<double>(x), -1e9, 1e9);
  return d >= 0 ? static_cast<int>(d + 0.5) : -static_cast<int>(0.5 - d);
}

// roundEdge() for a finite edge well inside its range, as a line uses it: the first pixel
// of a span is at least 0 and the last at least the first, so an edge below a half, which
// this takes to 0 or less, bounds a span as roundEdge()'s answer does.
inline int roundPlainEdge(float x) { return static_cast<int>(static_cast<double>(x) + 0.5); }

// Vertical spans per column for mostly horizontal lines, horizontal spans otherwise:
// traces are mostly horizontal and this keeps them unbroken at any slope.
// `before(y, x0, x1)` is told of pixels x0..x1 of row y before they are written, and answers
// the colour they all hold when that is known, else null.
template <int (*Round)(float), typename Before>
void drawLine(uint32_t* px, int w, int h, float x0, float y0, float x1, float y1, float width,
              uint32_t p, Before before) {
  const float half = std::max(0.5f, width * 0.5f);
  const float dx = x1 - x0, dy = y1 - y0;
  if (std::fabs(dx) >= std::fabs(dy)) {
    if (x1 < x0) {
      std::swap(x0, x1);
      std::swap(y0, y1);
    }
    const int xa = std::max(0, static_cast<int>(std::floor(x0)));
    const int xb = std::min(w - 1, static_cast<int>(std::ceil(x1)));
    const float slope = dx != 0 ? dy / dx : 0;
    const float thick = half * std::sqrt(1 + slope * slope);
    for (int x = xa; x <= xb; ++x) {
      const float yc = y0 + slope * (static_cast<float>(x) - x0);
      const int ya = std::max(0, Round(yc - thick));
      const int last = std::min(std::max(ya, Round(yc + thick) - 1), h - 1);
      uint32_t* d = px + x;
      for (int y = ya; y <= last; ++y) {
        uint32_t& q = d[static_cast<size_t>(y) * w];
        if (const uint32_t* known = before(y, x, x))
          q = over(*known, p);
        else
          q = over(q, p);
      }
    }
  } else {
    if (y1 < y0) {
      std::swap(x0, x1);
      std::swap(y0, y1);
    }
    const int ya = std::max(0, static_cast<int>(std::floor(y0)));
    const int yb = std::min(h - 1, static_cast<int>(std::ceil(y1)));
    const float slope = dx / dy;
    const float thick = half * std::sqrt(1 + slope * slope);
    for (int y = ya; y <= yb; ++y) {
      const float xc = x0 + slope * (static_cast<float>(y) - y0);
      const int xa = std::max(0, Round(xc - thick));
      const int last = std::min(std::max(xa, Round(xc + thick) - 1), w - 1);
      if (last >= xa) {
        uint32_t* q = px + static_cast<size_t>(y) * w + xa;
        const size_t n = static_cast<size_t>(last - xa + 1);
        if (const uint32_t* known = before(y, xa, last))
          fillSpan(q, n, over(*known, p));
        else
          blendSpan(q, n, p);
      }
    }
  }
}

}  // namespace

void setFrameBgra(bool on) { gFrameBgra.store(on, std::memory_order_relaxed); }
bool frameBgra() { return gFrameBgra.load(std::memory_order_relaxed); }
void setFrameOnBlack(bool on) { gFrameOnBlack.store(on, std::memory_order_relaxed); }
bool frameOnBlack() { return gFrameOnBlack.load(std::memory_order_relaxed); }
uint64_t newPictureId() { return gPictureIds.fetch_add(1, std::memory_order_relaxed) + 1; }

Rgba argb(uint32_t v) {
  return {((v >> 16) & 255) / 255.0f, ((v >> 8) & 255) / 255.0f, (v & 255) / 255.0f,
          ((v >> 24) & 255) / 255.0f};
}

uint32_t pack(Rgba c) {
  // lround for the non-negative values here (x * 255 is a float: adding a half in double is
  // exact), without the library call that cost more than many a fill.
  auto u = [](float x) {
    if (!(x > 0.0f)) return 0u;  // NaN too, as lround's answer for it comes out
    return static_cast<uint32_t>(static_cast<double>(std::min(x, 1.0f) * 255.0f) + 0.5);
  };
  const float a = std::clamp(c.a, 0.0f, 1.0f);
  const uint32_t v = u(c.r * a) | (u(c.g * a) << 8) | (u(c.b * a) << 16) | (u(a) << 24);
  return frameBgra() ? swapRedBlue(v) : v;
}

Canvas::Canvas(uint32_t* pixels, int width, int height, RowMemo* memo)
    : px_(pixels), w_(width), h_(height), memo_(width > 0 && height > 0 ? memo : nullptr) {
  if (!memo_ || (memo_->width == w_ && memo_->height == h_)) return;
  // Rows of another size: nothing is known of what the buffer holds.
  memo_->width = w_;
  memo_->height = h_;
  memo_->tileShift = 0;
  while ((64 << memo_->tileShift) < w_) ++memo_->tileShift;
  const size_t n = static_cast<size_t>(h_);
  memo_->colour.assign(n, 0);
  memo_->picture.assign(n, 0);
  memo_->mask.assign(n, 0);
  memo_->known.assign(n, 0);
  memo_->kept.assign(n, 0);
  memo_->pendingColour.assign(n, 0);
  memo_->pendingPicture.assign(n, 0);
  memo_->pending.assign(n, 0);
}

bool changedTiles(const RowMemo& before, const RowMemo& after, std::vector<uint64_t>& out) {
  if (after.width <= 0 || before.width != after.width || before.height != after.height)
    return false;
  const size_t n = static_cast<size_t>(after.height);
  out.resize(n);
  for (size_t y = 0; y < n; ++y) {
    const bool sameGround = before.known[y] && after.known[y] &&
                            before.picture[y] == after.picture[y] &&
                            (after.picture[y] || before.colour[y] == after.colour[y]);
    out[y] = before.kept[y] && before.kept[y] == after.kept[y] ? 0
             : sameGround                                      ? before.mask[y] | after.mask[y]
                                                               : ~0ull;
  }
  return true;
}

void Canvas::groundSpan(uint32_t* r, int y, int x0, int x1) {
  std::memcpy(r + x0, ground_ + static_cast<size_t>(y) * w_ + x0,
              static_cast<size_t>(x1 - x0) * sizeof(uint32_t));
}

void Canvas::realiseRow(int y) {
  pending_[y] = 0;
  const size_t i = static_cast<size_t>(y);
  const uint32_t p = memo_->pendingColour[i];
  const uint64_t picture = memo_->pendingPicture[i];
  uint32_t* r = row(y);
  if (memo_->known[i] && memo_->picture[i] == picture && (picture || memo_->colour[i] == p)) {
    // Only the tiles drawn into since the row last held this ground.
    const int shift = memo_->tileShift;
    for (uint64_t m = memo_->mask[i]; m;) {
      const int a = std::countr_zero(m);
      const int b = a + std::countr_one(m >> a);
      const int x0 = a << shift, x1 = std::min(w_, b << shift);
      if (picture)
        groundSpan(r, y, x0, x1);
      else
        fillSpan(r + x0, static_cast<size_t>(x1 - x0), p);
      m = b >= 64 ? 0 : m & (~0ull << b);
    }
  } else if (picture) {
    groundSpan(r, y, 0, w_);
  } else {
    fillSpan(r, static_cast<size_t>(w_), p);
  }
  memo_->colour[i] = p;
  memo_->picture[i] = picture;
  memo_->known[i] = 1;
  memo_->mask[i] = 0;
  if (!keeping_) memo_->kept[i] = 0;
}

void Canvas::finish() {
  if (!pending_) return;
  for (int y = 0; y < h_; ++y)
    if (pending_[y]) realiseRow(y);
  pending_ = nullptr;
}

void Canvas::clear(Rgba c) {
  const uint32_t p = pack(c);
  opaque_ = p >> 24 == 255;
  if (!memo_) {
    fillSpan(px_, static_cast<size_t>(w_) * h_, p);
    return;
  }
  std::fill(memo_->pendingColour.begin(), memo_->pendingColour.end(), p);
  std::fill(memo_->pendingPicture.begin(), memo_->pendingPicture.end(), 0);
  std::fill(memo_->pending.begin(), memo_->pending.end(), 1);
  pending_ = memo_->pending.data();
}

void Canvas::clearTo(const uint32_t* picture, uint64_t pictureId, bool opaque) {
  opaque_ = opaque;
  if (!memo_) {
    std::memcpy(px_, picture, static_cast<size_t>(w_) * h_ * sizeof(uint32_t));
    return;
  }
  // Rows are written as they are drawn into, and then only where they no longer hold the
  // picture: a cover behind a trace costs the trace's tiles, not the frame.
  ground_ = picture;
  std::fill(memo_->pendingColour.begin(), memo_->pendingColour.end(), 0);
  std::fill(memo_->pendingPicture.begin(), memo_->pendingPicture.end(), pictureId);
  std::fill(memo_->pending.begin(), memo_->pending.end(), 1);
  pending_ = memo_->pending.data();
}

void Canvas::copyFrom(const uint32_t* pixels, bool opaque) {
  if (memo_) {
    pending_ = nullptr;
    std::fill(memo_->pending.begin(), memo_->pending.end(), 0);
    std::fill(memo_->known.begin(), memo_->known.end(), 0);
    std::fill(memo_->kept.begin(), memo_->kept.end(), 0);
  }
  std::memcpy(px_, pixels, static_cast<size_t>(w_) * h_ * sizeof(uint32_t));
  opaque_ = opaque;
}

void Canvas::copyRows(int y0, int y1, const uint32_t* pixels, int from, bool opaque,
                      const RowMemo* rows) {
  const int skip = std::max({0, -y0, -from});
  y0 += skip;
  from += skip;
  y1 = std::min({y1, h_, h_ - from + y0});
  if (y0 >= y1) return;
  const size_t n = static_cast<size_t>(y1 - y0);
  std::memcpy(row(y0), pixels + static_cast<size_t>(from) * w_, n * w_ * sizeof(uint32_t));
  if (!opaque) opaque_ = false;
  if (!memo_) return;
  const bool told = rows && rows->width == w_ && rows->height == h_;
  for (size_t k = 0; k < n; ++k) {
    const size_t y = static_cast<size_t>(y0) + k, src = static_cast<size_t>(from) + k;
    if (pending_) pending_[y] = 0;
    memo_->known[y] = told && rows->known[src];
    if (!memo_->known[y]) continue;
    memo_->colour[y] = rows->colour[src];
    memo_->mask[y] = rows->mask[src];
  }
}

void Canvas::fillRect(int x, int y, int w, int h, uint32_t p) {
  const int x0 = std::max(0, x), y0 = std::max(0, y);
  const int x1 = std::min(w_, x + w), y1 = std::min(h_, y + h);
  if (x0 >= x1 || y0 >= y1) return;
  ink(p);
  const bool wholeRows = x0 == 0 && x1 == w_;
  for (int yy = y0; yy < y1; ++yy) {
    if (wholeRows && pending_ && pending_[yy] && !memo_->pendingPicture[yy]) {
      // Every pixel of the row blends the same: the row stays one colour.
      uint32_t& colour = memo_->pendingColour[static_cast<size_t>(yy)];
      colour = over(colour, p);
      continue;
    }
    if (const uint32_t* known = touch(yy, x0, x1 - 1))
      fillSpan(row(yy) + x0, static_cast<size_t>(x1 - x0), over(*known, p));
    else
      blendSpan(row(yy) + x0, static_cast<size_t>(x1 - x0), p);
  }
}

void Canvas::keptFills(const std::vector<Fill>& fills) {
  // The rows the fills reach, and what they are over the pending ground of a row.
  uint64_t sig = fills.size();
  int y0 = h_, y1 = 0;
  for (const Fill& f : fills) {
    sig = mixIn(mixIn(mixIn(sig, static_cast<uint32_t>(f.x) | uint64_t(uint32_t(f.y)) << 32),
                      static_cast<uint32_t>(f.w) | uint64_t(uint32_t(f.h)) << 32),
                f.premultiplied);
    if (std::max(0, f.x) < std::min(w_, f.x + f.w) && std::max(0, f.y) < std::min(h_, f.y + f.h)) {
      y0 = std::min(y0, std::max(0, f.y));
      y1 = std::max(y1, std::min(h_, f.y + f.h));
    }
  }
  bool untouched = memo_ && pending_ && y0 < y1, shown = untouched;
  for (int y = y0; untouched && y < y1; ++y) {
    const size_t i = static_cast<size_t>(y);
    if (!pending_[y])
      untouched = shown = false;
    else if (memo_->kept[i] != rowSignature(sig, y))
      shown = false;
  }
  if (shown) {
    // The rows show these fills over this ground already: as the fills leave them.
    for (const Fill& f : fills)
      if (std::max(0, f.x) < std::min(w_, f.x + f.w) && std::max(0, f.y) < std::min(h_, f.y + f.h))
        ink(f.premultiplied);
    for (int y = y0; y < y1; ++y) pending_[y] = 0;
    return;
  }
  if (untouched)
    for (int y = y0; y < y1; ++y) memo_->kept[static_cast<size_t>(y)] = rowSignature(sig, y);
  // Drawing the fills and writing what ground they leave keeps the rows' signature.
  keeping_ = untouched;
  for (const Fill& f : fills) fillRect(f.x, f.y, f.w, f.h, f.premultiplied);
  for (int y = y0; untouched && y < y1; ++y)
    if (pending_[y]) realiseRow(y);
  keeping_ = false;
}

uint64_t Canvas::rowSignature(uint64_t fills, int y) const {
  const size_t i = static_cast<size_t>(y);
  const uint64_t picture = memo_->pendingPicture[i];
  const uint64_t h =
      picture ? mixIn(mixIn(fills, 1), picture) : mixIn(mixIn(fills, 2), memo_->pendingColour[i]);
  return h ? h : 1;  // 0 is no signature
}

void Canvas::blendPixel(int x, int y, uint32_t p) {
  if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
  ink(p);
  const uint32_t* known = touch(y, x, x);
  uint32_t& d = row(y)[x];
  d = over(known ? *known : d, p);
}

void Canvas::line(float x0, float y0, float x1, float y1, float width, Rgba c) {
  line(x0, y0, x1, y1, width, pack(c));
}

void Canvas::line(float x0, float y0, float x1, float y1, float width, uint32_t p) {
  ink(p);
  // Within these bounds every edge is finite and far inside roundEdge()'s range.
  const bool plain = std::fabs(x0) < 1e8f && std::fabs(y0) < 1e8f && std::fabs(x1) < 1e8f &&
                     std::fabs(y1) < 1e8f && width < 1e8f;
  const auto before = [this](int y, int xa, int xb) { return touch(y, xa, xb); };
  if (plain)
    drawLine<roundPlainEdge>(px_, w_, h_, x0, y0, x1, y1, width, p, before);
  else
    drawLine<roundEdge>(px_, w_, h_, x0, y0, x1, y1, width, p, before);
}

void Canvas::polyline(const float* ys, int n, float x0, float dx, float width, Rgba c) {
  // One packing for the whole trace: it cost more than many of its short segments.
  const uint32_t p = pack(c);
  for (int i = 1; i < n; ++i) line(x0 + dx * (i - 1), ys[i - 1], x0 + dx * i, ys[i], width, p);
}

void Canvas::fade(float f) {
  const uint32_t k = static_cast<uint32_t>(std::lround(std::clamp(f, 0.0f, 1.0f) * 256.0f));
  if (k < 256) opaque_ = false;
  if (memo_) {
    finish();
    std::fill(memo_->known.begin(), memo_->known.end(), 0);
    std::fill(memo_->kept.begin(), memo_->kept.end(), 0);
  }
  const size_t n = static_cast<size_t>(w_) * h_;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t v = px_[i];
    const uint32_t rb = (((v & 0x00FF00FFu) * k) >> 8) & 0x00FF00FFu;
    const uint32_t ga = (((v >> 8) & 0x00FF00FFu) * k) & 0xFF00FF00u;
    px_[i] = rb | ga;
  }
}

int Canvas::text(int x, int y, std::string_view s, int scale, Rgba c) {
  scale = std::max(1, scale);
  const uint32_t p = pack(c);
  ink(p);
  int cx = x;
  for (char ch : s) {
    unsigned char u = static_cast<unsigned char>(ch);
    if (u >= 'a' && u <= 'z') u = static_cast<unsigned char>(u - 'a' + 'A');
    const uint8_t* rows = u < 128 ? kTable.rows[u] : nullptr;
    if (rows && cx + 5 * scale > 0 && cx < w_) {
      const int left = std::max(0, cx), right = std::min(w_, cx + 5 * scale) - 1;
      for (int ry = 0; ry < 7; ++ry) {
        const uint8_t bits = rows[ry];
        if (!bits) continue;
        // Runs of set bits as one span each, the same for each of the row's `scale` rows.
        int runs = 0, from[3], to[3];
        for (int rx = 0; rx < 5;) {
          if (!(bits & (0x10 >> rx))) {
            ++rx;
            continue;
          }
          int end = rx + 1;
          while (end < 5 && (bits & (0x10 >> end))) ++end;
          from[runs] = std::max(0, cx + rx * scale);
          to[runs] = std::min(w_, cx + end * scale);
          ++runs;
          rx = end;
        }
        for (int sy = 0; sy < scale; ++sy) {
          const int yy = y + ry * scale + sy;
          if (yy < 0 || yy >= h_) continue;
          const uint32_t* known = touch(yy, left, right);
          const uint32_t blended = known ? over(*known, p) : 0;
          uint32_t* r = row(yy);
          for (int k = 0; k < runs; ++k) {
            if (to[k] <= from[k]) continue;
            const size_t n = static_cast<size_t>(to[k] - from[k]);
            if (known)
              fillSpan(r + from[k], n, blended);
            else
              blendSpan(r + from[k], n, p);
          }
        }
      }
    }
    cx += 6 * scale;
  }
  return cx - x;
}

}  // namespace qa::viz
