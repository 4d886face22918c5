// The per-sample loops that the device side runs on every period, four lanes wide: GCC at
// -O2 leaves such loops scalar, which made them cost more than the copy out of the ring.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qa::lanes {

using Lanes = float __attribute__((vector_size(16)));
using LaneBits = int32_t __attribute__((vector_size(16)));
inline constexpr size_t kLanes = 4;

template <typename V>
V load(const float* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Multiplies n samples by g.
inline void scale(float* x, size_t n, float g) {
  size_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    const Lanes v = load<Lanes>(x + i) * g;
    std::memcpy(x + i, &v, sizeof v);
  }
  for (; i < n; ++i) x[i] *= g;
}

}  // namespace qa::lanes
