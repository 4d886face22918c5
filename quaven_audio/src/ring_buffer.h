// FrameRing: single-producer single-consumer ring of interleaved stereo frames.
//
// The producer thread writes, the audio callback reads; neither blocks nor allocates.
// Indices are absolute frame counts (they never wrap), so a frame index also names a
// moment of the output: markers and positions are keyed by it. flushTo() moves the read
// index and must only run while the consumer is held off (the device lock).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qa {

class FrameRing {
public:
    explicit FrameRing(size_t framesPow2) : mask(framesPow2 - 1), data(framesPow2 * 2, 0.0f) {}

    size_t capacity() const { return mask + 1; }
    int64_t writeIndex() const { return writeIdx.load(std::memory_order_acquire); }
    int64_t readIndex() const { return readIdx.load(std::memory_order_acquire); }
    size_t writable() const {
        return capacity() - static_cast<size_t>(writeIdx.load(std::memory_order_relaxed) -
                                                readIdx.load(std::memory_order_acquire));
    }

    // Producer side.
    void write(const float* frames, size_t n) {
        int64_t w = writeIdx.load(std::memory_order_relaxed);
        for (size_t done = 0; done < n;) {
            const size_t at = static_cast<size_t>(w) & mask;
            const size_t run = std::min(n - done, capacity() - at);
            std::memcpy(&data[at * 2], frames + done * 2, run * 2 * sizeof(float));
            done += run;
            w += static_cast<int64_t>(run);
        }
        writeIdx.store(w, std::memory_order_release);
    }

    // Consumer side: copies up to n frames, returns how many.
    size_t read(float* out, size_t n) {
        int64_t r = readIdx.load(std::memory_order_relaxed);
        const size_t avail = static_cast<size_t>(writeIdx.load(std::memory_order_acquire) - r);
        n = std::min(n, avail);
        for (size_t done = 0; done < n;) {
            const size_t at = static_cast<size_t>(r) & mask;
            const size_t run = std::min(n - done, capacity() - at);
            std::memcpy(out + done * 2, &data[at * 2], run * 2 * sizeof(float));
            done += run;
            r += static_cast<int64_t>(run);
        }
        readIdx.store(r, std::memory_order_release);
        return n;
    }

    // Drops everything queued. Caller guarantees the consumer is not running.
    void flush() { readIdx.store(writeIdx.load(std::memory_order_acquire), std::memory_order_release); }

private:
    size_t mask;
    std::vector<float> data;
    alignas(64) std::atomic<int64_t> writeIdx{0};
    alignas(64) std::atomic<int64_t> readIdx{0};
};

}  // namespace qa
