#pragma once
// What the engine views share: the ground they draw on (the dark colour, or the artwork over
// it) and a frequency's pitch.

#include <algorithm>
#include <cmath>

#include "viz/views.h"

namespace qa::viz {

inline constexpr Rgba kBackground{0.03f, 0.035f, 0.045f, 1};

inline Rgba withAlpha(Rgba c, float a) {
  c.a *= a;
  return c;
}

// A frequency as a MIDI note number, fractions kept.
inline float hzToMidi(float hz) { return 69.0f + 12.0f * std::log2(std::max(hz, 1.0f) / 440.0f); }

// The frame's background: the artwork covering it at its opacity over `base`.
void background(Canvas& c, const Styles& s, ViewState& st, Rgba base = kBackground);

}  // namespace qa::viz
