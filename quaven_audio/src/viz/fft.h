// A radix-2 FFT of real samples, for the spectrum view.
#pragma once

#include <complex>
#include <vector>

namespace qa::viz {

class Fft {
public:
  explicit Fft(int size);  // a power of two, at least 2
  int size() const { return n_; }
  // Magnitudes of bins 0..size/2 of the Hann-windowed input (size samples), each scaled so
  // that a full-scale sine at a bin's centre reads about 1.
  void magnitudes(const float* in, std::vector<float>& out);

private:
  int n_;
  std::vector<float> window_;
  std::vector<std::complex<float>> twiddle_, buf_;
  std::vector<int> reversed_;
};

}  // namespace qa::viz
