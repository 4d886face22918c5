/*
 * Keeps snapshots in a ring that starts at head_ and holds count_ entries with strictly growing
 * indices. Recording appends at the end or drops the oldest when full; range queries rely on that
 * order for binary search and copy the result out into a NoteSpan.
 */
#include "note_history.h"

#include <algorithm>
#include <cstddef>

#include "prefetch.h"

namespace qa {

long NoteSpan::find(int64_t i) const {
  const auto it = std::upper_bound(index.begin(), index.end(), i);
  // With indices 10, 20, 30 and i = 25, upper_bound stops at 30 (position 2), so the answer is 1.
  return it == index.begin() ? -1 : static_cast<long>(it - index.begin()) - 1;
}

void NoteHistory::widen() {
  if (length_ >= kCapacity) return;
  if (!ring_.empty()) {
    std::vector<Entry> wide(kCapacity);
    // entry() wraps by the old length_, so length_ may change only after this copy.
    for (size_t k = 0; k < count_; ++k) wide[k] = entry(k);
    ring_ = std::move(wide);
    head_ = 0;
  }
  length_ = kCapacity;
}

void NoteHistory::clear() {
  head_ = 0;
  count_ = 0;
}

void NoteHistory::record(int64_t index, const VoiceNote* notes, int voices, int order, int row) {
  if (ring_.empty()) ring_.resize(length_);
  voices = std::clamp(voices, 0, kMaxVoices);
  Entry* e;
  if (count_ > 0 && entry(count_ - 1).index >= index) {
    // A flush without clear() or a repeated index: keep indices increasing.
    while (count_ > 0 && entry(count_ - 1).index > index) --count_;
  }
  if (count_ > 0 && entry(count_ - 1).index == index) {
    e = &ring_[(head_ + count_ - 1) % length_];
  } else {
    if (count_ == length_) {
      // The freed slot is the one written next: with length 4, head 3 becomes 0 and the write goes
      // to slot 3.
      head_ = (head_ + 1) % length_;
      --count_;
    }
    e = &ring_[(head_ + count_) % length_];
    ++count_;
  }
  e->index = index;
  e->voices = voices;
  e->order = order;
  e->row = row;
  // Notes past `voices` keep older data, so readers must stop at e.voices.
  std::copy_n(notes, voices, e->notes);
}

void NoteHistory::between(int64_t from, int64_t to, NoteSpan& out) const {
  out.clear();
  if (count_ == 0 || to < from) return;
  // First snapshot in force at `from`: binary search over the ring's logical order.
  size_t lo = 0, hi = count_;
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (entry(mid).index <= from)
      lo = mid + 1;
    else
      hi = mid;
  }
  // For 10, 20, 30 and from = 25, lo is 2 and first is 1, the snapshot at 20.
  size_t first = lo > 0 ? lo - 1 : 0;
  size_t last = first;
  int voices = 0;
  for (size_t k = first; k < count_ && entry(k).index <= to; ++k) {
    voices = std::max(voices, entry(k).voices);
    last = k + 1;
  }
  out.voices = voices;
  for (size_t k = first; k < last; ++k) {
    const Entry& e = entry(k);
    out.index.push_back(e.index);
    out.order.push_back(e.order);
    out.row.push_back(e.row);
    // Padding gives equal rows, which NoteSpan::at() needs for its stride.
    for (int v = 0; v < voices; ++v) out.notes.push_back(v < e.voices ? e.notes[v] : VoiceNote{});
  }
}

void NoteHistory::prepare(size_t entries) const {
  if (ring_.empty() || count_ == 0) return;
  const size_t bytes =
      offsetof(Entry, notes) + static_cast<size_t>(entry(count_ - 1).voices) * sizeof(VoiceNote);
  for (size_t k = 0; k < entries; ++k) {
    const auto* slot = reinterpret_cast<const char*>(&ring_[(head_ + count_ + k) % length_]);
    for (size_t at = 0; at < bytes; at += 64) prefetchForWrite(slot + at);
  }
}

int64_t NoteHistory::newestIndex() const { return count_ ? entry(count_ - 1).index : -1; }

}  // namespace qa
