/*
 * Turns one block of real samples into a magnitude spectrum. The constructor works out the window,
 * the twiddle factors and the bit-reversed order once per size, and magnitudes() then runs its
 * butterflies in place in the shared buf_, so calls on one Fft must not overlap.
 */
#include "viz/fft.h"

#include <cmath>
#include <numbers>

namespace qa::viz {

Fft::Fft(int size) : n_(size) {
  int bits = 0;
  while ((1 << bits) < n_) ++bits;
  window_.resize(n_);
  for (int i = 0; i < n_; ++i)
    window_[i] = 0.5f - 0.5f * std::cos(2 * std::numbers::pi_v<float> * i / static_cast<float>(n_));
  twiddle_.resize(n_ / 2);
  for (int i = 0; i < n_ / 2; ++i)
    twiddle_[i] = std::polar(1.0f, -2 * std::numbers::pi_v<float> * i / static_cast<float>(n_));
  reversed_.resize(n_);
  for (int i = 0; i < n_; ++i) {
    int r = 0;
    for (int b = 0; b < bits; ++b)
      if (i & (1 << b)) r |= 1 << (bits - 1 - b);
    reversed_[i] = r;
  }
  buf_.resize(n_);
}

void Fft::magnitudes(const float* in, std::vector<float>& out) {
  for (int i = 0; i < n_; ++i) buf_[reversed_[i]] = {in[i] * window_[i], 0.0f};
  for (int len = 2; len <= n_; len <<= 1) {
    // The twiddle table serves the full size, and shorter stages stride through it: with n_ = 8
    // and len = 4, step is 2 and factors 0 and 2 are used.
    const int half = len / 2, step = n_ / len;
    for (int i = 0; i < n_; i += len) {
      for (int k = 0; k < half; ++k) {
        const std::complex<float> t = twiddle_[k * step] * buf_[i + k + half];
        buf_[i + k + half] = buf_[i + k] - t;
        buf_[i + k] += t;
      }
    }
  }
  out.resize(n_ / 2 + 1);
  // The Hann window halves a sine's amplitude; a real sine splits over +/- frequencies.
  const float scale = 4.0f / static_cast<float>(n_);
  for (int i = 0; i <= n_ / 2; ++i) out[i] = std::abs(buf_[i]) * scale;
}

}  // namespace qa::viz
