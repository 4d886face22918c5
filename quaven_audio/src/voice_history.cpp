/*
 * Keeps the recent mono signal of each voice in one ring and scans it for scope samples, pitch,
 * loudness and notes. Frames are addressed by a running 64-bit index that is wrapped only when
 * memory is touched, so writer and readers share one timeline. restart() sets where that timeline
 * begins and record() moves its end. The scope, pitch and volume readers work back from the heard
 * index or that end, whichever is earlier.
 */
#include "voice_history.h"

#include <algorithm>
#include <cmath>

namespace qa {

void VoiceHistory::restart(int64_t index, int voices) {
  written_ = index;
  from_ = index;
  voices_ = std::clamp(voices, 0, kMaxVoices);
}

void VoiceHistory::record(int64_t index, const float* planar, int voices, int frames, int stride) {
  voices_ = std::clamp(voices, 0, kMaxVoices);
  for (int v = 0; v < voices_; ++v) {
    float* dst = &ring_[static_cast<size_t>(v) * kFrames];
    const float* src = planar + static_cast<size_t>(v) * stride;
    for (int i = 0; i < frames; ++i) dst[(index + i) % kFrames] = src[i];
  }
  written_ = index + frames;
}

int VoiceHistory::samples(int v, int64_t heard, int8_t* out, int count, bool triggered) const {
  if (!has(v) || !out || count <= 0) return 0;
  // A triggered search looks back up to 2 * count frames, so this cap keeps it within half the
  // ring: 2 * 16384 = 32768 of 65536.
  count = std::min(count, kFrames / 4);
  const int64_t last = end(heard);
  const int64_t oldest = std::max<int64_t>(from_, written_ - kFrames + 1);
  const float* h = voice(v);
  // This plain window stays when no crossing is found; it holds fewer than `count` samples soon
  // after a restart.
  int64_t start = std::max(oldest, last - count);
  if (triggered) {
    // Latest rising zero crossing that still leaves `count` samples before the end.
    for (int64_t s = last - count; s > std::max(oldest + 1, last - 2 * count); --s) {
      if (at(h, s - 1) <= 0.0f && at(h, s) > 0.0f) {
        start = s;
        break;
      }
    }
  }
  int n = 0;
  for (int64_t i = start; i < last && n < count; ++i)
    out[n++] = static_cast<int8_t>(std::clamp(std::lround(at(h, i) * 127.0f), -128L, 127L));
  return n;
}

float VoiceHistory::freqHz(int v, int64_t heard) const {
  if (!has(v)) return 0.0f;
  const int64_t last = end(heard);
  const int64_t span = std::clamp<int64_t>(last - from_, 0, 2048);
  const float* h = voice(v);
  int crossings = 0;
  for (int64_t i = last - span + 1; i < last; ++i)
    if (at(h, i - 1) <= 0.0f && at(h, i) > 0.0f) ++crossings;
  return span > 0 ? static_cast<float>(crossings) * kSampleRate / static_cast<float>(span) : 0.0f;
}

int VoiceHistory::volume(int v, int64_t heard) const {
  if (!has(v)) return 0;
  const int64_t last = end(heard);
  const float* h = voice(v);
  float peak = 0;
  for (int64_t i = std::max<int64_t>(from_, last - 1024); i < last; ++i)
    peak = std::max(peak, std::fabs(at(h, i)));
  return static_cast<int>(std::lround(std::min(1.0f, peak) * 64.0f));
}

VoiceNote VoiceHistory::estimateNote(int v, int64_t from, int frames) const {
  VoiceNote note{};
  if (!has(v)) return note;
  const float* h = voice(v);
  int crossings = 0;
  int64_t firstCross = -1, lastCross = -1;
  float peak = 0;
  for (int64_t i = from + 1; i < from + frames; ++i) {
    const float a = at(h, i - 1), b = at(h, i);
    peak = std::max(peak, std::fabs(b));
    if (a <= 0.0f && b > 0.0f) {
      if (firstCross < 0) firstCross = i;
      lastCross = i;
      ++crossings;
    }
  }
  if (crossings >= 2 && peak > 0.01f) {
    // Crossings at 100, 200 and 300 enclose two periods in 200 frames, giving kSampleRate / 100.
    // Requiring two crossings also keeps the divisor above zero.
    note.hz = static_cast<float>(crossings - 1) * kSampleRate /
              static_cast<float>(lastCross - firstCross);
    note.volume = std::min(1.0f, peak);
  }
  return note;
}

}  // namespace qa
