// VoiceHistory: each voice's own signal, mono, keyed by ring index: what the channel scopes
// draw, and where notes come from when a decoder reports none. It reaches kFrames back from
// the last frame recorded, past what a sound server still holds. Not locked: the engine's
// state lock guards it.
#pragma once

#include <cstdint>

#include "decoder.h"
#include "zeroed_floats.h"

namespace qa {

class VoiceHistory {
public:
  static constexpr int kFrames = 65536;
  static constexpr int kMaxVoices = 64;

  VoiceHistory() : ring_(static_cast<size_t>(kMaxVoices) * kFrames) {}

  int voices() const { return voices_; }
  // Drops what was kept: the next frame recorded is at `index`, for `voices` voices.
  void restart(int64_t index, int voices);
  void setVoices(int voices) { voices_ = voices; }
  // Voice v's `frames` samples are at planar[v * stride]; they are the frames from `index` on.
  void record(int64_t index, const float* planar, int voices, int frames, int stride);

  // Readers take the frames before `end` (the heard index), never past what was recorded.
  int64_t end(int64_t heard) const { return heard < written_ ? heard : written_; }
  // At most kFrames / 4 samples as 8-bit; `triggered` starts at a rising zero crossing.
  int samples(int voice, int64_t heard, int8_t* out, int count, bool triggered) const;
  float freqHz(int voice, int64_t heard) const;  // from zero crossings over 2,048 frames
  int volume(int voice, int64_t heard) const;    // peak over 1,024 frames, 0..64
  // A voice's pitch from its rising zero crossings over [from, from + frames), its loudness
  // from the peak; silent when it crosses fewer than twice or stays under 0.01.
  VoiceNote estimateNote(int voice, int64_t from, int frames) const;

private:
  const float* voice(int v) const { return &ring_[static_cast<size_t>(v) * kFrames]; }
  static float at(const float* h, int64_t i) { return h[i % kFrames]; }
  bool has(int v) const { return v >= 0 && v < voices_; }

  ZeroedFloats ring_;  // kMaxVoices x kFrames, pages touched only when used
  int voices_ = 0;
  int64_t written_ = 0;  // ring index one past the last recorded frame
  // Frames before the last restart belong to another track or place: readers stop there
  // rather than show them while the renderers catch up.
  int64_t from_ = 0;
};

}  // namespace qa
