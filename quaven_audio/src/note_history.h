// NoteHistory: the notes each voice sounded, one snapshot per slice of produced audio,
// keyed by ring index, so that views can look back (timeline) and ahead (what the producer
// has already decoded). Not locked: the engine's state lock guards it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "decoder.h"

namespace qa {

// Snapshots between two ring indices, oldest first, each `voices` wide.
struct NoteSpan {
  int voices = 0;
  std::vector<int64_t> index;
  std::vector<VoiceNote> notes;     // index.size() x voices
  std::vector<int32_t> order, row;  // pattern position per snapshot, -1 without patterns
  void clear() {
    voices = 0;
    index.clear();
    notes.clear();
    order.clear();
    row.clear();
  }
  size_t size() const { return index.size(); }
  const VoiceNote* at(size_t k) const { return notes.data() + k * static_cast<size_t>(voices); }
  // The snapshot in force at ring index i (the last at or before it); -1 when none.
  long find(int64_t i) const;
};

class NoteHistory {
public:
  static constexpr int kMaxVoices = 64;
  static constexpr size_t kCapacity = 2048;  // about 22 s of 512-frame slices

  explicit NoteHistory(size_t length = kCapacity) : length_(length ? length : 1) {}
  // The newest `length` snapshots are kept; widen() keeps up to kCapacity from then on,
  // those already kept included.
  size_t length() const { return length_; }
  void widen();
  void clear();
  // Indices must grow; a snapshot at an index already recorded replaces it.
  void record(int64_t index, const VoiceNote* notes, int voices, int order = -1, int row = -1);
  // The snapshots with index in [from, to], plus the one in force at `from`.
  void between(int64_t from, int64_t to, NoteSpan& out) const;
  int64_t newestIndex() const;
  // The next `entries` records, as wide as the newest, go into slots untouched since the
  // history last went round: their lines are taken now, while the caller renders.
  void prepare(size_t entries) const;
  bool empty() const { return count_ == 0; }

private:
  struct Entry {
    int64_t index = 0;
    int voices = 0;
    int32_t order = -1, row = -1;
    VoiceNote notes[kMaxVoices];
  };
  const Entry& entry(size_t k) const { return ring_[(head_ + k) % length_]; }
  size_t length_;
  std::vector<Entry> ring_;  // allocated on first record
  size_t head_ = 0, count_ = 0;
};

}  // namespace qa
