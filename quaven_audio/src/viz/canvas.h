// Canvas: CPU drawing into a frame of premultiplied RGBA pixels (one uint32_t per pixel,
// bytes R, G, B, A in memory, or B, G, R, A: setFrameBgra). Only what the views need: fills, blended spans, thick
// lines, a 5x7 text face scaled by whole pixels.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace qa::viz {

struct Rgba {
  float r = 0, g = 0, b = 0, a = 1;  // straight, 0..1
};

// 0xAARRGGBB as the palettes are written.
Rgba argb(uint32_t v);
uint32_t pack(Rgba c);  // premultiplied pixel, in the frames' byte order

// The frames' byte order: R, G, B, A (the default) or B, G, R, A, which the app shows without
// a copy. Process-wide, like the views' styles; read by every drawing thread.
void setFrameBgra(bool on);
bool frameBgra();
// Whether the app shows frames on black: a see-through ground is then drawn as opaque black,
// which shows the same and spares the app flattening each frame. Process-wide as above.
void setFrameOnBlack(bool on);
bool frameOnBlack();
// A pixel with its red and blue bytes exchanged.
inline uint32_t swapRedBlue(uint32_t v) {
  return (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
}

// What a frame buffer holds, kept with the buffer from one frame to the next. Each row is cut
// into at most 64 tiles: a row that is `known` holds its ground (its colour, or the row of
// the picture it names) in every pixel outside the tiles of its mask. A canvas drawing with
// it leaves a cleared row unwritten until something is drawn into it (a fill across whole
// rows only changes the row's colour), and then writes the ground only where the buffer does
// not hold it already. Whoever writes the buffer's pixels otherwise must forget() first.
struct RowMemo {
  void forget() { width = height = 0; }
  int width = 0, height = 0;
  int tileShift = 0;  // a tile is 1 << tileShift pixels wide
  std::vector<uint32_t> colour;
  std::vector<uint64_t> picture;  // the ground's picture (newPictureId), 0: the colour
  std::vector<uint64_t> mask;
  std::vector<uint8_t> known;
  // The fills a row shows over its ground and nothing else (their signature), 0 when unknown.
  std::vector<uint64_t> kept;
  // The frame being drawn: its rows still only a ground, not yet written.
  std::vector<uint32_t> pendingColour;
  std::vector<uint64_t> pendingPicture;
  std::vector<uint8_t> pending;
};

// A name for a picture a canvas is cleared to, new at each call: a memo takes rows of two
// pictures of one name for the same pixels, so a picture whose pixels change needs a new one.
uint64_t newPictureId();

// A rectangle filled with a premultiplied colour, as Canvas::fillRect draws it.
struct Fill {
  int x, y, w, h;
  uint32_t premultiplied;
};

// Where a buffer's frame (`after`) may differ from another's (`before`): a word per row of
// the tiles, all of them where a row is not known in both or its grounds differ, none where
// both show the same kept fills. False when
// the frames are not of one size or either buffer is unknown.
bool changedTiles(const RowMemo& before, const RowMemo& after, std::vector<uint64_t>& out);

class Canvas {
public:
  Canvas(uint32_t* pixels, int width, int height, RowMemo* memo = nullptr);
  ~Canvas() { finish(); }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  int width() const { return w_; }
  int height() const { return h_; }

  // Whether every pixel is known to cover what lies beneath: cleared to an opaque colour or
  // filled from an opaque picture, and since then only blended over with premultiplied
  // colours (which keep full alpha full). The frame's reader then need not look.
  bool opaque() const { return opaque_; }

  void clear(Rgba c);
  // Clears to a picture of the canvas's size, whose pixels all cover (`opaque`) or not, named
  // by `pictureId` (newPictureId); it must stay as it is while the canvas draws.
  void clearTo(const uint32_t* picture, uint64_t pictureId, bool opaque);
  // Copies in a picture of the canvas's size, whose pixels all cover (`opaque`) or not.
  void copyFrom(const uint32_t* pixels, bool opaque);
  // Rows y0..y1 (y1 excluded) take rows `from` onwards of a picture of the canvas's size,
  // whose pixels all cover or not; `rows`, when given, is what that picture's memo knows,
  // which holds for the copies as for their originals. Rows outside either frame are left.
  void copyRows(int y0, int y1, const uint32_t* pixels, int from, bool opaque,
                const RowMemo* rows = nullptr);
  // Blends c over the rectangle (clipped).
  void fillRect(int x, int y, int w, int h, Rgba c) { fillRect(x, y, w, h, pack(c)); }
  void fillRect(int x, int y, int w, int h, uint32_t premultiplied);
  void blendPixel(int x, int y, uint32_t premultiplied);
  // The fills in turn, drawn over the ground of rows nothing else is drawn into in this
  // frame: where the buffer's rows already show these fills over this ground, they are left
  // as they are.
  void keptFills(const std::vector<Fill>& fills);
  // A line of the given width (pixels), blended.
  void line(float x0, float y0, float x1, float y1, float width, Rgba c);
  void line(float x0, float y0, float x1, float y1, float width, uint32_t premultiplied);
  // A polyline through n points (x = i * dx + x0).
  void polyline(const float* ys, int n, float x0, float dx, float width, Rgba c);
  // Multiplies every pixel's colour and alpha by f (0..1): fades what was drawn before.
  void fade(float f);
  // Text in the 5x7 face, each glyph cell 6 x 8 units of `scale` pixels; returns the advance.
  int text(int x, int y, std::string_view s, int scale, Rgba c);
  static int glyphWidth(int scale) { return 6 * scale; }
  static int glyphHeight(int scale) { return 8 * scale; }
  // Writes the rows still only a colour: the frame is then whole in its pixels.
  void finish();

private:
  uint32_t* row(int y) { return px_ + static_cast<size_t>(y) * w_; }
  // Pixels x0..x1 of row y (within the frame) are about to be drawn: a row still only a
  // colour gets it first, and the memo learns where the row may differ from it. Answers the
  // colour all those pixels hold when the memo knows it (a blend over them then needs no
  // read of the pixels), else null.
  const uint32_t* touch(int y, int x0, int x1) {
    if (!memo_) return nullptr;
    if (pending_ && pending_[y]) realiseRow(y);
    const size_t i = static_cast<size_t>(y);
    const int a = x0 >> memo_->tileShift, b = x1 >> memo_->tileShift;
    const uint64_t tiles = (~0ull >> (63 - (b - a))) << a, had = memo_->mask[i];
    memo_->mask[i] = had | tiles;
    if (!keeping_) memo_->kept[i] = 0;
    return memo_->known[i] && !memo_->picture[i] && !(had & tiles) ? &memo_->colour[i] : nullptr;
  }
  void realiseRow(int y);
  // Pixels x0 up to x1 of row r (row y) as the picture cleared to holds them.
  void groundSpan(uint32_t* r, int y, int x0, int x1);
  // What row y shows after fills of this signature over the ground pending for it.
  uint64_t rowSignature(uint64_t fills, int y) const;
  // A colour byte above its alpha is no premultiplied colour: blending it may carry into
  // the alpha, so what it is blended over is no longer known to cover.
  void ink(uint32_t premultiplied) {
    const uint32_t a = premultiplied >> 24;
    if ((premultiplied & 0xFF) > a || ((premultiplied >> 8) & 0xFF) > a ||
        ((premultiplied >> 16) & 0xFF) > a)
      opaque_ = false;
  }
  uint32_t* px_;
  int w_, h_;
  bool opaque_ = false;
  RowMemo* memo_ = nullptr;
  uint8_t* pending_ = nullptr;  // memo_'s, while a cleared frame has rows still pending
  const uint32_t* ground_ = nullptr;  // the picture cleared to
  bool keeping_ = false;              // keptFills() draws rows it vouches for
};

}  // namespace qa::viz
