#include "decoders/chip_headers.h"

#include "byte_order.h"

#include <cstring>

namespace qa {

namespace {

bool tagged(const uint8_t* d, size_t n, const char* tag) {
  const size_t len = std::strlen(tag);
  return n >= len && std::memcmp(d, tag, len) == 0;
}

// Chip clocks of real machines lie between 1 and 8 MHz. Outside that range the emulators'
// resampling factors overflow: a zero factor aborts, a large one writes past their buffers.
constexpr uint32_t kMinClock = 100'000;

// Walks the command stream as libgme's player reads it, which checks neither that a
// command's operands, a data block or a sample read stays inside the file, nor that the
// chip a command writes to is there: a first pass from the start, then the loop twice.
// False when something would be read past its end or reach a missing chip.
bool vgmCommandsFit(const uint8_t* d, size_t n, size_t start, size_t loop, bool ym2413,
                    bool ym2612) {
  // Command lengths by high nibble for the commands the player does not know by name.
  static const uint8_t kLengths[16] = {1, 1, 1, 2, 2, 3, 1, 1, 1, 1, 3, 3, 4, 4, 5, 5};
  bool havePcm = false;
  size_t pcmSize = 0, pcmPos = 0;
  auto pass = [&](size_t pos) {
    while (pos < n) {
      const uint8_t cmd = d[pos++];
      size_t operands;
      if (cmd == 0x66) return true;
      if (cmd == 0x67) {
        if (pos + 6 > n) return false;
        const size_t size = le32(d + pos + 2);
        if (size > n - pos - 6) return false;
        if (d[pos + 1] == 0x00) {  // the YM2612's samples
          havePcm = true;
          pcmSize = size;
        }
        pos += 6 + size;
        continue;
      }
      if (cmd == 0xE0) {
        if (pos + 4 > n || !havePcm) return false;
        pcmPos = le32(d + pos);
        pos += 4;
        continue;
      }
      if ((cmd == 0x51 && !ym2413) || ((cmd == 0x52 || cmd == 0x53) && !ym2612)) return false;
      if ((cmd & 0xF0) == 0x80) {  // one sample for the YM2612, read from the last seek on
        if (!ym2612 || !havePcm || pcmPos >= pcmSize) return false;
        ++pcmPos;
        continue;
      }
      if (cmd == 0x4F || cmd == 0x50)
        operands = 1;
      else if (cmd == 0x61 || (cmd & 0xF0) == 0x50)
        operands = 2;
      else if (cmd == 0x62 || cmd == 0x63 || (cmd & 0xF0) == 0x70)
        operands = 0;
      else
        operands = kLengths[cmd >> 4] - 1u;
      if (operands > n - pos) return false;
      pos += operands;
    }
    return true;
  };
  if (!pass(start)) return false;
  if (loop == 0) return true;
  return pass(loop) && pass(loop);
}

std::string vgmProblem(const uint8_t* d, size_t n) {
  constexpr size_t kHeader = 0x40;
  if (n < kHeader) return "VGM header is cut short";
  // SN76489, YM2413, YM2612 and YM2151: what real machines ran them at, with room.
  const struct {
    size_t at;
    uint32_t max;
  } clocks[] = {{0x0C, 4'500'000}, {0x10, 4'500'000}, {0x2C, 8'500'000}, {0x30, 4'500'000}};
  for (const auto& c : clocks) {
    const uint32_t clock = le32(d + c.at);
    if (clock != 0 && (clock < kMinClock || clock > c.max)) return "VGM chip clock is not sane";
  }
  size_t dataStart = kHeader;
  if (const uint32_t rel = le32(d + 0x34); rel != 0 && le32(d + 0x08) >= 0x150)
    dataStart = 0x34 + size_t(rel);
  if (dataStart < kHeader || dataStart >= n) return "VGM data lies outside the file";
  size_t loop = 0;
  if (const uint32_t rel = le32(d + 0x1C); rel != 0) {
    loop = 0x1C + size_t(rel);
    if (loop < dataStart || loop >= n) return "VGM loop point lies outside its data";
  }
  if (const uint32_t rel = le32(d + 0x14); rel != 0) {
    const size_t gd3 = 0x14 + size_t(rel);
    if (gd3 + 12 > n || std::memcmp(d + gd3, "Gd3 ", 4) != 0 || le32(d + gd3 + 8) > n - gd3 - 12)
      return "VGM tag block lies outside the file";
  }
  // Files before 1.10 have one FM clock, which the player gives to either chip.
  const uint32_t version = le32(d + 0x08);
  const bool ym2413 = le32(d + 0x10) != 0;
  const bool ym2612 = version >= 0x110 ? le32(d + 0x2C) != 0 : ym2413;
  if (!vgmCommandsFit(d, n, dataStart, loop, ym2413, ym2612))
    return "VGM commands run past their data or write to a chip it lacks";
  return {};
}

std::string sidProblem(const uint8_t* d, size_t n) {
  if (n < 0x76) return "SID header is cut short";
  const uint32_t version = be16(d + 4);
  const bool rsid = d[0] == 'R';
  if (version < (rsid ? 2u : 1u) || version > 4) return "unknown SID header version";
  const uint32_t dataOffset = be16(d + 6);
  if (dataOffset != (version == 1 ? 0x76u : 0x7Cu)) return "SID data offset is not sane";
  const uint32_t songs = be16(d + 0x0E);
  if (songs < 1 || songs > 256) return "SID song count is not sane";
  uint32_t load = be16(d + 8);
  size_t payload = dataOffset;
  if (load == 0) {  // the load address is the data's first two bytes
    if (n < payload + 2) return "SID data is cut short";
    load = le16(d + payload);
    payload += 2;
  }
  if (n <= payload) return "SID tune holds no data";
  if (load + (n - payload) > 0x10000) return "SID data does not fit the C64's memory";
  return {};
}

// A play routine called more often than this (in microseconds between calls) makes the
// emulator run it without end: no tune plays faster than a few hundred times a second.
constexpr uint32_t kMinPlayPeriodUs = 500;

std::string nsfProblem(const uint8_t* d, size_t n) {
  if (n <= 0x80) return "NSF file is cut short";
  if (d[6] == 0) return "NSF holds no songs";
  if (le16(d + 8) < 0x8000) return "NSF load address is not sane";
  // Code runs from the cartridge's memory: below it lie the sound and other registers.
  if (le16(d + 0x0A) < 0x6000 || le16(d + 0x0C) < 0x6000)
    return "NSF init or play address is not sane";
  for (size_t at : {0x6E, 0x78}) {
    const uint32_t period = le16(d + at);
    if (period != 0 && period < kMinPlayPeriodUs) return "NSF play speed is not sane";
  }
  return {};
}

// Chunks of 4-byte length, 4-byte id and data; INFO and DATA must be there and every
// length must stay inside the file.
std::string nsfeProblem(const uint8_t* d, size_t n) {
  bool info = false, data = false;
  size_t at = 4;
  while (at + 8 <= n) {
    const size_t len = le32(d + at);
    const uint8_t* id = d + at + 4;
    if (len > n - at - 8) return "NSFe chunk runs past the end of the file";
    if (std::memcmp(id, "INFO", 4) == 0) {
      if (len < 9) return "NSFe INFO chunk is cut short";
      if (le16(d + at + 8) < 0x8000) return "NSFe load address is not sane";
      if (le16(d + at + 10) < 0x6000 || le16(d + at + 12) < 0x6000)
        return "NSFe init or play address is not sane";
      if (d[at + 8 + 8] == 0) return "NSFe holds no songs";
      info = true;
    }
    if (std::memcmp(id, "DATA", 4) == 0) data = len > 0;
    if (std::memcmp(id, "NEND", 4) == 0) break;
    at += 8 + len;
  }
  if (!info || !data) return "NSFe lacks its INFO or DATA chunk";
  return {};
}

std::string gbsProblem(const uint8_t* d, size_t n) {
  if (n <= 0x70) return "GBS file is cut short";
  if (d[4] == 0) return "GBS holds no songs";
  const uint32_t load = le16(d + 6), init = le16(d + 8), play = le16(d + 0x0A);
  if (load < 0x400 || load >= 0x8000 || init >= 0x8000 || play >= 0x8000)
    return "GBS addresses are not sane";
  // The stack lives in work RAM or high RAM; anywhere else its pushes land on the sound
  // registers, behind the emulator's back.
  const uint32_t sp = le16(d + 0x0C);
  if (!((sp >= 0xC000 && sp <= 0xE000) || sp >= 0xFF80)) return "GBS stack is not in RAM";
  return {};
}

std::string spcProblem(size_t n) {
  // Header, 64 KiB of RAM, DSP registers and the IPL area.
  if (n < 0x10180) return "SPC file is cut short";
  return {};
}

std::string hesProblem(const uint8_t* d, size_t n) {
  if (n <= 0x20) return "HES file is cut short";
  if (std::memcmp(d + 0x10, "DATA", 4) != 0) return "HES data block is missing";
  return {};
}

std::string kssProblem(const uint8_t* d, size_t n) {
  const size_t header = d[3] == 'X' ? 0x20 : 0x10;
  if (n <= header) return "KSS file is cut short";
  if (le16(d + 4) + le16(d + 6) > 0x10000) return "KSS data does not fit the Z80's memory";
  return {};
}

// A relative big-endian pointer at `at`, resolved; 0 when it leaves the file or is 0,
// which the player reads as no pointer at all.
size_t ayPointer(const uint8_t* d, size_t n, size_t at) {
  if (at + 2 > n) return 0;
  const auto rel = static_cast<int16_t>(be16(d + at));
  if (rel == 0) return 0;
  const auto to = static_cast<int64_t>(at) + rel;
  return to > 0 && to < static_cast<int64_t>(n) ? static_cast<size_t>(to) : 0;
}

// One song's data: the points (stack, init, interrupt) and the memory blocks (address,
// length, data), which the player copies into the Z80's 64 KiB.
std::string aySongProblem(const uint8_t* d, size_t n, size_t song) {
  if (song + 14 > n) return "AY song data lies outside the file";
  const size_t points = ayPointer(d, n, song + 10);
  const size_t blocks = ayPointer(d, n, song + 12);
  if (!points || points + 6 > n) return "AY song points lie outside the file";
  if (!blocks) return "AY memory blocks lie outside the file";
  for (size_t at = blocks;; at += 6) {
    if (at + 2 > n) return "AY memory blocks run past the end of the file";
    const uint32_t address = be16(d + at);
    if (address == 0) break;
    if (at + 6 > n) return "AY memory blocks run past the end of the file";
    const uint32_t length = be16(d + at + 2);
    const size_t data = ayPointer(d, n, at + 4);
    if (!data || length == 0 || address + length > 0x10000 || data + length > n)
      return "AY memory block does not add up";
  }
  return {};
}

std::string ayProblem(const uint8_t* d, size_t n) {
  if (n < 0x14) return "AY file is cut short";
  const size_t songs = size_t(d[0x10]) + 1;
  const size_t table = ayPointer(d, n, 0x12);
  if (!table || table + songs * 4 > n) return "AY song table lies outside the file";
  for (size_t i = 0; i < songs; ++i) {
    const size_t song = ayPointer(d, n, table + i * 4 + 2);
    if (!song) return "AY song data lies outside the file";
    if (std::string why = aySongProblem(d, n, song); !why.empty()) return why;
  }
  return {};
}

// Text header lines, then 0xFF 0xFF and binary blocks of start, end and end-start+1 bytes
// that must fill the rest of the file.
std::string sapProblem(const uint8_t* d, size_t n) {
  size_t at = 0;
  while (at + 1 < n && !(d[at] == 0xFF && d[at + 1] == 0xFF)) ++at;
  if (at + 1 >= n) return "SAP header has no end";
  bool first = true;
  while (at < n) {
    if (at + 2 <= n && d[at] == 0xFF && d[at + 1] == 0xFF)
      at += 2;
    else if (first)
      return "SAP data has no start";
    first = false;
    if (at + 4 > n) return "SAP block header is cut short";
    const uint32_t start = le16(d + at), end = le16(d + at + 2);
    if (end < start) return "SAP block ends before it starts";
    at += 4;
    if (end - start + 1 > n - at) return "SAP block runs past the end of the file";
    at += end - start + 1;
  }
  return {};
}

}  // namespace

bool hasChipSignature(const uint8_t* d, size_t n) {
  for (const char* tag :
       {"Vgm ", "PSID", "RSID", "NESM\x1a", "NSFE", "GBS", "SNES-SPC700 Sound File Data", "HESM",
        "KSCC", "KSSX", "ZXAYEMUL", "SAP\r\n", "SAP\n"})
    if (tagged(d, n, tag)) return true;
  return false;
}

std::string chipHeaderProblem(const uint8_t* d, size_t n) {
  if (!d) return {};
  if (tagged(d, n, "Vgm ")) return vgmProblem(d, n);
  if (tagged(d, n, "PSID") || tagged(d, n, "RSID")) return sidProblem(d, n);
  if (tagged(d, n, "NESM\x1a")) return nsfProblem(d, n);
  if (tagged(d, n, "NSFE")) return nsfeProblem(d, n);
  if (tagged(d, n, "GBS")) return gbsProblem(d, n);
  if (tagged(d, n, "SNES-SPC700 Sound File Data")) return spcProblem(n);
  if (tagged(d, n, "HESM")) return hesProblem(d, n);
  if (tagged(d, n, "KSCC") || tagged(d, n, "KSSX")) return kssProblem(d, n);
  if (tagged(d, n, "ZXAYEMUL")) return ayProblem(d, n);
  if (tagged(d, n, "SAP\r\n") || tagged(d, n, "SAP\n")) return sapProblem(d, n);
  return {};
}

}  // namespace qa
