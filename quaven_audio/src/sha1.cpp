/*
 * Folds 64-byte blocks into five 32-bit words and prints them as hex. transform() adds each
 * block's result to state_, so blocks must come in message order; hex() calls pad() before it
 * reads state_.
 */
#include "sha1.h"

namespace qa {

namespace {

// n must stay within 1..31, since a shift by 32 is undefined; the calls here use 1, 5 and 30.
uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

}  // namespace

std::string Sha1::hex() {
  pad();
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (uint32_t w : state_)
    for (int shift = 28; shift >= 0; shift -= 4) out += kDigits[(w >> shift) & 0xF];
  return out;
}

void Sha1::transform(const uint8_t* block) {
  uint32_t w[80];
  // Bytes are joined big-endian whatever the host's order; widening first keeps a byte of 0x80 or
  // more out of int's sign bit.
  for (int i = 0; i < 16; ++i)
    w[i] = uint32_t(block[4 * i]) << 24 | uint32_t(block[4 * i + 1]) << 16 |
           uint32_t(block[4 * i + 2]) << 8 | uint32_t(block[4 * i + 3]);
  for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3], e = state_[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999u;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1u;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDCu;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6u;
    }
    const uint32_t t = rotl(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = rotl(b, 30);
    b = a;
    a = t;
  }
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
  state_[4] += e;
}

}  // namespace qa
