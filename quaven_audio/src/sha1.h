// SHA-1 (FIPS 180-4), for the ROM images whose published checksums are SHA-1. No library the
// engine links offers it, and it is small. Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "block_hash.h"

namespace qa {

class Sha1 : public BlockHash<Sha1, true> {
  friend class BlockHash<Sha1, true>;

public:
  // The digest as 40 lower-case hex digits; the object is spent afterwards.
  std::string hex();

private:
  void transform(const uint8_t* block);
  uint32_t state_[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
};

}  // namespace qa
