// What MD5 and SHA-1 share: 64-byte blocks fed to the digest's own step, and the final
// padding with the bit length, little-endian for MD5, big-endian for SHA-1. Pure; any thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qa {

// Derived provides transform(const uint8_t* block), reachable from here.
template <typename Derived, bool kBigEndianLength>
class BlockHash {
public:
  void update(const void* data, size_t size) {
    auto p = static_cast<const uint8_t*>(data);
    length_ += size;
    while (size > 0) {
      const size_t take = std::min(size, sizeof block_ - used_);
      std::memcpy(block_ + used_, p, take);
      used_ += take;
      p += take;
      size -= take;
      if (used_ == sizeof block_) {
        static_cast<Derived*>(this)->transform(block_);
        used_ = 0;
      }
    }
  }

protected:
  // Ends the message: the state then holds the digest.
  void pad() {
    const uint64_t bits = length_ * 8;
    const uint8_t mark = 0x80;
    update(&mark, 1);
    const uint8_t zero = 0;
    while (used_ != 56) update(&zero, 1);
    uint8_t len[8];
    for (int i = 0; i < 8; ++i)
      len[i] = static_cast<uint8_t>(bits >> (kBigEndianLength ? 56 - 8 * i : 8 * i));
    update(len, 8);
  }

private:
  uint8_t block_[64] = {};
  size_t used_ = 0;
  uint64_t length_ = 0;
};

}  // namespace qa
