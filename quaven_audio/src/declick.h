// Declicker: repairs the few corrupt samples that bad rips of recorded music often open
// with, until 200 ms of real music has been heard; then it steps aside for the rest of the
// track. Works in place on interleaved stereo floats, one render block at a time. Plain
// C++, no allocation; owned by one decoder and used by its render thread only.
//
// A run of one to kMaxRun samples is corrupt when every sample of it lies far off the line
// between its neighbours while the signal around it is smooth; the run is then replaced by
// that line. A genuine onset is not a run (the signal does not come back to the line), and
// loud high-frequency music is rough around every sample, so neither is touched. The
// detector looks a few samples past a run, within the block: a run at a block's very end is
// left as it is.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qa {

class Declicker {
public:
  static constexpr int kMaxRun = 4;
  static constexpr int kAfter = 3;  // steps after a run that must be smooth too
  static constexpr int64_t kMusicFrames = 48000 / 5;  // 200 ms at the engine's rate
  // A run must lie this far off the line, and this many times further than the signal moves
  // from sample to sample around it.
  static constexpr float kFloor = 0.05f;
  static constexpr float kRoughness = 8.0f;
  // Quieter than this is not music yet (about -60 dBFS).
  static constexpr float kMusicLevel = 0.001f;

  void setEnabled(bool on) { enabled_ = on; }
  bool enabled() const { return enabled_; }
  // From the start of the track again (opened, back at 0): repairs until music has played.
  void rearm() {
    music_ = 0;
    for (Channel& c : channels_) c = {};
  }
  // Somewhere in the middle of the track: nothing to repair there.
  void disarm() { music_ = kMusicFrames; }
  bool active() const { return enabled_ && music_ < kMusicFrames; }

  void process(float* interleaved, int frames) {
    if (!active() || frames <= 0) return;
    for (int ch = 0; ch < 2; ++ch) repairChannel(interleaved + ch, frames, channels_[ch]);
    for (int i = 0; i < frames && music_ < kMusicFrames; ++i)
      if (std::max(std::fabs(interleaved[2 * i]), std::fabs(interleaved[2 * i + 1])) > kMusicLevel)
        ++music_;
    // The two samples before the next block: the repaired ones, as the listener heard them.
    for (int ch = 0; ch < 2; ++ch) {
      Channel& c = channels_[ch];
      c.before = frames >= 2 ? interleaved[2 * (frames - 2) + ch] : c.last;
      c.last = interleaved[2 * (frames - 1) + ch];
    }
  }

private:
  struct Channel {
    float before = 0, last = 0;  // the track starts from silence
  };

  static void repairChannel(float* s, int frames, const Channel& history) {
    auto at = [s](int i) -> float& { return s[2 * i]; };
    float before = history.before, last = history.last;
    for (int n = 0; n < frames;) {
      int run = 0;
      for (int k = 1; k <= kMaxRun && n + k + kAfter < frames && !run; ++k)
        if (isCorrupt(s, n, k, before, last)) run = k;
      if (run) {
        const float a = last, b = at(n + run);
        for (int j = 0; j < run; ++j) at(n + j) = a + (b - a) * float(j + 1) / float(run + 1);
      }
      const int step = std::max(run, 1);
      before = step >= 2 ? at(n + step - 2) : last;
      last = at(n + step - 1);
      n += step;
    }
  }

  // Samples n..n+k-1 (every other float: one channel) against the line from `last` to n+k,
  // and against how far the signal moves before the run and in the kAfter steps after it.
  static bool isCorrupt(const float* s, int n, int k, float before, float last) {
    auto at = [s](int i) { return s[2 * i]; };
    const float b = at(n + k);
    float rough = std::max(std::fabs(last - before), std::fabs(b - last) / float(k + 1));
    for (int i = n + k; i < n + k + kAfter; ++i) rough = std::max(rough, std::fabs(at(i + 1) - at(i)));
    const float limit = std::max(kFloor, kRoughness * rough);
    for (int j = 0; j < k; ++j) {
      const float line = last + (b - last) * float(j + 1) / float(k + 1);
      if (std::fabs(at(n + j) - line) <= limit) return false;
    }
    return true;
  }

  bool enabled_ = true;
  int64_t music_ = 0;
  Channel channels_[2];
};

}  // namespace qa
