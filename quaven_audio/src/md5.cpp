/*
 * Computes the MD5 digest of one block of memory and returns it as hex text. The base class
 * template supplies update and pad, while the class here holds the four state words and the mixing
 * of one 64-byte block. Each call builds its own object, so calls share no changing state.
 */
#include "md5.h"

#include "block_hash.h"

namespace qa {

namespace {

class Md5 : public BlockHash<Md5, false> {
  friend class BlockHash<Md5, false>;

public:
  // Padding changes the state, so this ends the object's use. Each word is written low byte first:
  // 0x67452301 gives "01234567".
  std::string hex() {
    pad();
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (uint32_t w : state_) {
      for (int i = 0; i < 4; ++i) {
        const auto b = static_cast<uint8_t>(w >> (8 * i));
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
      }
    }
    return out;
  }

private:
  // c must be 1 to 31, since a shift by 32 is undefined; the table S stays within 4 to 23.
  static uint32_t rotl(uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }

  void transform(const uint8_t* b) {
    static const uint32_t K[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
        0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
        0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
        0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
        0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
        0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
        0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
        0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
        0xeb86d391};
    static const int S[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                              5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                              4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                              6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
    uint32_t m[16];
    // Words are built low byte first whatever the host's byte order or the alignment of b: 01 02
    // 03 04 becomes 0x04030201.
    for (int i = 0; i < 16; ++i)
      m[i] = uint32_t(b[i * 4]) | uint32_t(b[i * 4 + 1]) << 8 | uint32_t(b[i * 4 + 2]) << 16 |
             uint32_t(b[i * 4 + 3]) << 24;
    uint32_t a = state_[0], bb = state_[1], c = state_[2], d = state_[3];
    for (int i = 0; i < 64; ++i) {
      uint32_t f;
      int g;
      if (i < 16) {
        f = (bb & c) | (~bb & d);
        g = i;
      } else if (i < 32) {
        f = (d & bb) | (~d & c);
        // The odd multiplier makes the 16 steps use each word once: i = 16, 17, 18 pick words 1,
        // 6, 11.
        g = (5 * i + 1) % 16;
      } else if (i < 48) {
        f = bb ^ c ^ d;
        g = (3 * i + 5) % 16;
      } else {
        f = c ^ (bb | ~d);
        g = (7 * i) % 16;
      }
      // The old d waits in t because a is still needed for the sum below.
      const uint32_t t = d;
      d = c;
      c = bb;
      bb = bb + rotl(a + f + K[i] + m[g], S[i]);
      a = t;
    }
    // Added to the earlier state, modulo 2^32, so each block's result depends on those before it.
    state_[0] += a;
    state_[1] += bb;
    state_[2] += c;
    state_[3] += d;
  }

  uint32_t state_[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
};

}  // namespace

std::string md5Hex(const void* data, size_t size) {
  Md5 md5;
  md5.update(data, size);
  return md5.hex();
}

}  // namespace qa
