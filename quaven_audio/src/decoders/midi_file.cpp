// Standard MIDI file parsing: no synthesiser here, so the engine itself can read MIDI
// files without loading the MIDI backend's libraries.
#include "decoders/midi_decoder.h"

#include "byte_order.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <map>

namespace qa {

namespace {

bool mentionsMt32(const std::string& s) {
  std::string u;
  // toupper is undefined for negative values, and text bytes above 0x7f are negative where char is
  // signed, so each goes through unsigned char first.
  for (char c : s) u += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u.find("MT-32") != std::string::npos || u.find("MT32") != std::string::npos;
}

}  // namespace

// The returned pointer points into d and nothing is copied, so d must outlive its use. A wrapper
// without a data chunk comes back whole and then fails the MThd test in parseMidiFile.
std::pair<const uint8_t*, size_t> unwrapRmi(const std::vector<uint8_t>& d) {
  if (d.size() >= 20 && std::memcmp(d.data(), "RIFF", 4) == 0 &&
      std::memcmp(d.data() + 8, "RMID", 4) == 0) {
    size_t pos = 12;
    while (pos + 8 <= d.size()) {
      // In 64 bits: a length near 4 GiB would wrap a 32-bit step back to where it began.
      const uint64_t len =
          d[pos + 4] | d[pos + 5] << 8 | d[pos + 6] << 16 | uint64_t(d[pos + 7]) << 24;
      if (std::memcmp(d.data() + pos, "data", 4) == 0)
        return {d.data() + pos + 8,
                static_cast<size_t>(std::min<uint64_t>(len, d.size() - pos - 8))};
      if (len > d.size() - pos - 8) break;  // the chunk runs past the end: no data chunk
      // Chunks are padded to an even length: a 5-byte chunk steps 8 + 6 = 14 bytes.
      pos += 8 + static_cast<size_t>(len + (len & 1));
    }
  }
  return {d.data(), d.size()};
}

// upper_bound finds the first point after tick, so the one before it holds the rate in force. With
// 480 ticks per quarter at 120 bpm, usPerTick is about 1041.67 and tick 960 gives 1000 ms.
double MidiFileInfo::ticksToMs(int64_t tick) const {
  if (tempo.empty()) return 0;
  auto it = std::upper_bound(tempo.begin(), tempo.end(), tick,
                             [](int64_t t, const TempoPoint& p) { return t < p.tick; });
  const TempoPoint& p = it == tempo.begin() ? tempo.front() : *(it - 1);
  return p.ms + double(tick - p.tick) * p.usPerTick / 1000.0;
}

// Inverse of ticksToMs, cut to a whole tick. The division relies on usPerTick being above zero,
// which parseMidiFile ensures by raising a zero tempo to 1.
int64_t MidiFileInfo::msToTicks(double ms) const {
  if (tempo.empty()) return 0;
  auto it = std::upper_bound(tempo.begin(), tempo.end(), ms,
                             [](double m, const TempoPoint& p) { return m < p.ms; });
  const TempoPoint& p = it == tempo.begin() ? tempo.front() : *(it - 1);
  return p.tick + static_cast<int64_t>((ms - p.ms) * 1000.0 / p.usPerTick);
}

bool parseMidiFile(const std::vector<uint8_t>& file, MidiFileInfo& out, std::string& error) {
  auto [d, size] = unwrapRmi(file);
  if (size < 14 || std::memcmp(d, "MThd", 4) != 0 || be32(d + 4) < 6) {
    error = "not a standard MIDI file";
    return false;
  }
  const uint16_t tracks = be16(d + 10);
  const uint16_t division = be16(d + 12);
  double smpteUsPerTick = 0;
  if (division & 0x8000) {
    // The high byte holds the frame rate negated: 0xE7 is -25, so 25 frames per second, and with
    // 40 ticks per frame a tick lasts 1e6 / 1000 = 1000 microseconds.
    const int fps = -static_cast<int8_t>(division >> 8);
    const int perFrame = division & 0xff;
    if (fps <= 0 || perFrame == 0) {
      error = "bad time division";
      return false;
    }
    smpteUsPerTick = 1e6 / (fps * perFrame);
  } else if (division == 0) {
    error = "bad time division";
    return false;
  }
  // Keyed by absolute tick, so tempo events from different tracks merge in time order; at the same
  // tick the one read last wins.
  std::map<int64_t, uint32_t> tempos;  // tick -> microseconds per quarter note
  size_t pos = 8 + size_t(be32(d + 4));
  int lastTick = 0;
  bool any = false;
  for (int t = 0; t < tracks && pos + 8 <= size; ++t) {
    const uint32_t len = be32(d + pos + 4);
    const bool isTrack = std::memcmp(d + pos, "MTrk", 4) == 0;
    const size_t start = pos + 8;
    const size_t end = std::min<size_t>(size, start + len);
    pos = start + len;
    if (!isTrack) {
      --t;  // unknown chunks don't count as tracks
      continue;
    }
    any = true;
    size_t p = start;
    int64_t tick = 0;
    uint8_t running = 0;
    // Reads 7 bits per byte, high bits first: 81 48 gives 1 * 128 + 72 = 200. Fails at the track's
    // end or when a fourth byte still asks for more.
    auto varlen = [&](uint32_t& v) -> bool {
      v = 0;
      for (int i = 0; i < 4; ++i) {
        if (p >= end) return false;
        const uint8_t b = d[p++];
        v = (v << 7) | (b & 0x7f);
        if (!(b & 0x80)) return true;
      }
      return false;
    };
    while (p < end) {
      uint32_t delta;
      if (!varlen(delta)) break;
      tick += delta;
      if (p >= end) break;
      uint8_t status = d[p];
      if (status & 0x80) {
        ++p;
      } else if (running) {
        // p stays where it is, since this byte is already the first data byte of an event that
        // reuses the last channel status.
        status = running;
      } else {
        break;  // data byte without a status: give up on this track
      }
      if (status == 0xff) {
        if (p >= end) break;
        const uint8_t type = d[p++];
        uint32_t n;
        if (!varlen(n) || p + n > end) break;
        const std::string text(reinterpret_cast<const char*>(d + p), n);
        if (type == 0x51 && n == 3) {
          tempos[tick] = uint32_t(d[p]) << 16 | d[p + 1] << 8 | d[p + 2];
        } else if (type == 0x03 && t == 0 && out.title.empty()) {
          out.title = text;
        } else if (type == 0x02 && out.copyright.empty()) {
          out.copyright = text;
        } else if (type == 0x01) {
          if (!out.text.empty()) out.text += '\n';
          out.text += text;
        }
        if (type >= 0x01 && type <= 0x07 && mentionsMt32(text)) out.meantForMt32 = true;
        p += n;
        if (type == 0x2f) break;
      } else if (status == 0xf0 || status == 0xf7) {
        uint32_t n;
        if (!varlen(n) || p + n > end) break;
        // Roland DT1/RQ1: 41 <device> 16 <command> ... addressed to the MT-32 model.
        if (status == 0xf0 && n >= 3 && d[p] == 0x41 && d[p + 2] == 0x16) out.meantForMt32 = true;
        p += n;
        running = 0;
      } else if (status >= 0xf0) {
        running = 0;  // other system messages carry no data in files
      } else {
        running = status;
        const int dataBytes = (status & 0xf0) == 0xc0 || (status & 0xf0) == 0xd0 ? 1 : 2;
        p += dataBytes;
      }
    }
    lastTick = std::max<int>(lastTick, static_cast<int>(std::min<int64_t>(tick, INT32_MAX)));
  }
  if (!any) {
    error = "MIDI file has no tracks";
    return false;
  }
  out.lastTick = lastTick;
  out.tempo.clear();
  if (smpteUsPerTick > 0) {
    out.tempo.push_back({0, 0.0, smpteUsPerTick});
  } else {
    double ms = 0;
    int64_t prevTick = 0;
    double us = 500000.0 / division;  // 120 bpm until told otherwise
    out.tempo.push_back({0, 0.0, us});
    for (auto [tick, uspq] : tempos) {
      // Close the stretch since prevTick at the old rate before taking the new one: at 480 ticks
      // per quarter, a first tempo change at tick 960 lands at 1000 ms.
      ms += double(tick - prevTick) * us / 1000.0;
      prevTick = tick;
      us = double(std::max<uint32_t>(uspq, 1)) / division;
      // A tempo at tick 0 replaces the default point, so ticks stay strictly increasing for the
      // binary searches.
      if (out.tempo.back().tick == tick)
        out.tempo.back() = {tick, ms, us};
      else
        out.tempo.push_back({tick, ms, us});
    }
  }
  out.durationMs = static_cast<int64_t>(out.ticksToMs(lastTick));
  return true;
}

}  // namespace qa
