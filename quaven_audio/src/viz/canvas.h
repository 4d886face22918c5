// Canvas: CPU drawing into a frame of premultiplied RGBA pixels (one uint32_t per pixel,
// bytes R, G, B, A in memory, or B, G, R, A: setFrameBgra). Only what the views need: fills, blended spans, thick
// lines, a 5x7 text face scaled by whole pixels.
#pragma once

#include <cstdint>
#include <string_view>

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

class Canvas {
public:
  Canvas(uint32_t* pixels, int width, int height) : px_(pixels), w_(width), h_(height) {}
  int width() const { return w_; }
  int height() const { return h_; }
  uint32_t* row(int y) { return px_ + static_cast<size_t>(y) * w_; }

  // Whether every pixel is known to cover what lies beneath: cleared to an opaque colour or
  // filled from an opaque picture, and since then only blended over with premultiplied
  // colours (which keep full alpha full). The frame's reader then need not look.
  bool opaque() const { return opaque_; }

  void clear(Rgba c);
  // Copies in a picture of the canvas's size, whose pixels all cover (`opaque`) or not.
  void copyFrom(const uint32_t* pixels, bool opaque);
  // Blends c over the rectangle (clipped).
  void fillRect(int x, int y, int w, int h, Rgba c);
  void blendPixel(int x, int y, uint32_t premultiplied);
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

private:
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
};

}  // namespace qa::viz
