// FrameRing: single-producer single-consumer ring of interleaved stereo frames.
//
// The producer thread writes, the audio callback reads; neither blocks nor allocates.
// Indices are absolute frame counts (they never wrap), so a frame index also names a
// moment of the output: markers and positions are keyed by it.
//
// The storage is larger than the queue: the producer runs at most `queueFrames` ahead of
// the read index, and the frames just heard stay intact behind it, so a third thread can
// read them (readHeard(), the waveform) without the callback copying anything for it. A
// reader pins the oldest frame it reads; the producer never writes over a pinned frame.
// flush() moves the read index and must only run while the consumer is held off (the
// device lock).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "prefetch.h"

namespace qa {

class FrameRing {
public:
  FrameRing(size_t storagePow2, size_t queueFrames)
      : mask(storagePow2 - 1), queue(queueFrames), data(storagePow2 * 2, 0.0f) {}

  size_t capacity() const { return queue; }
  size_t heardCapacity() const { return mask + 1 - queue; }
  int64_t writeIndex() const { return writeIdx.load(std::memory_order_acquire); }
  int64_t readIndex() const { return readIdx.load(std::memory_order_acquire); }
  // The write index at the last flush: nothing before it is heard any more.
  int64_t floorIndex() const { return floor.load(std::memory_order_acquire); }

  // Room the producer may fill now. Both loads are seq_cst to pair with readHeard(): a
  // pin the producer misses was set after this read of the read index, so the pinned
  // frames lie above what this room lets it overwrite.
  size_t writable() const {
    int64_t r;
    return writable(r);
  }
  // The same, and the read index it saw: the producer reads that line, which the consumer
  // keeps writing, once per block.
  size_t writable(int64_t& read) const {
    const int64_t r = readIdx.load(std::memory_order_seq_cst);
    read = r;
    const int64_t oldest = std::min(r, pin.load(std::memory_order_seq_cst));
    const int64_t used = writeIdx.load(std::memory_order_relaxed) - oldest;
    return used >= static_cast<int64_t>(queue) ? 0 : queue - static_cast<size_t>(used);
  }

  // Producer side: call with n <= writable(). The frames become visible all at once.
  void write(const float* frames, size_t n) {
    put(writeIdx.load(std::memory_order_relaxed), frames, n);
    publish(n);
  }

  // Producer side, writing ahead of publish(), within writable() past the write index:
  // frame `from` and the contiguousFrom(from) - 1 after it lie at frameAt(from) onwards;
  // put() copies frames that may run past the end of the storage.
  float* frameAt(int64_t from) { return &data[(static_cast<size_t>(from) & mask) * 2]; }
  void put(int64_t from, const float* frames, size_t n) {
    for (size_t done = 0; done < n;) {
      const int64_t at = from + static_cast<int64_t>(done);
      const size_t run = std::min(n - done, contiguousFrom(at));
      std::memcpy(frameAt(at), frames + done * 2, run * 2 * sizeof(float));
      done += run;
    }
  }
  size_t contiguousFrom(int64_t from) const {
    return mask + 1 - (static_cast<size_t>(from) & mask);
  }
  void publish(size_t n) {
    writeIdx.store(writeIdx.load(std::memory_order_relaxed) + static_cast<int64_t>(n),
                   std::memory_order_release);
  }

  // Producer side: frames [from, from + n), at or past the write index, will be written
  // soon. Their lines were last read on another core; owning them first spares the writes
  // a miss on each, and the producer's next unlock the wait for those stores.
  void prepare(int64_t from, size_t n) {
    const auto at = static_cast<size_t>(from);
    for (size_t k = 0; k < n; k += kLineFrames) prefetchForWrite(&data[((at + k) & mask) * 2]);
  }

  // Consumer side: copies up to n frames, returns how many.
  size_t read(float* out, size_t n) {
    const int64_t r = readIdx.load(std::memory_order_relaxed);
    n = std::min(n, static_cast<size_t>(writeIdx.load(std::memory_order_acquire) - r));
    copyOut(out, r, n);
    readIdx.store(r + static_cast<int64_t>(n), std::memory_order_release);
    return n;
  }

  // Any thread but the two above, one at a time: copies the last frames read before `end`
  // (up to n, none more than heardCapacity() behind the read index, none from before the
  // last flush) and returns how many. An output that keeps a queue of its own has not played
  // the last frames read yet: `end` is the read index less that queue.
  size_t readHeard(float* out, size_t n) const { return readHeard(out, n, readIndex()); }
  size_t readHeard(float* out, size_t n, int64_t end) const {
    end = std::min(end, readIdx.load(std::memory_order_seq_cst));
    pin.store(end - static_cast<int64_t>(n), std::memory_order_seq_cst);
    const int64_t r = readIdx.load(std::memory_order_seq_cst);  // only moves forward
    const int64_t from =
        std::max({end - static_cast<int64_t>(n), r - static_cast<int64_t>(heardCapacity()),
                  floor.load(std::memory_order_acquire), int64_t{0}});
    const size_t got = end > from ? static_cast<size_t>(end - from) : 0;
    copyOut(out, from, got);
    pin.store(kUnpinned, std::memory_order_release);
    return got;
  }

  // Drops everything queued. Caller guarantees the consumer is not running.
  void flush() {
    const int64_t w = writeIdx.load(std::memory_order_acquire);
    floor.store(w, std::memory_order_release);  // before the read index: a reader that sees the new
                                                // index sees this
    readIdx.store(w, std::memory_order_release);
  }

private:
  static constexpr int64_t kUnpinned = std::numeric_limits<int64_t>::max();
  static constexpr size_t kLineFrames = 64 / (2 * sizeof(float));

  void copyOut(float* out, int64_t from, size_t n) const {
    for (size_t done = 0; done < n;) {
      const int64_t at = from + static_cast<int64_t>(done);
      const size_t run = std::min(n - done, contiguousFrom(at));
      std::memcpy(out + done * 2, &data[(static_cast<size_t>(at) & mask) * 2],
                  run * 2 * sizeof(float));
      done += run;
    }
  }

  const size_t mask;
  const size_t queue;
  std::vector<float> data;
  alignas(64) std::atomic<int64_t> writeIdx{0};
  alignas(64) std::atomic<int64_t> readIdx{0};
  alignas(64) mutable std::atomic<int64_t> pin{kUnpinned};
  std::atomic<int64_t> floor{0};
};

}  // namespace qa
