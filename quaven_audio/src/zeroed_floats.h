// A fixed-size float array that starts zeroed without writing to it: an anonymous mapping
// hands out zero pages on first touch, so a big history buffer costs nothing until used,
// whatever the host has told malloc about where large blocks come from.
// Owned by value; not thread-safe by itself.
#pragma once

#include <cstddef>
#include <new>
#include <utility>

#include <sys/mman.h>

namespace qa {

class ZeroedFloats {
public:
  explicit ZeroedFloats(size_t count) : bytes_((count ? count : 1) * sizeof(float)), size_(count) {
    void* p = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<float*>(p);
  }
  ~ZeroedFloats() { munmap(data_, bytes_); }
  ZeroedFloats(const ZeroedFloats&) = delete;
  ZeroedFloats& operator=(const ZeroedFloats&) = delete;

  float* data() { return data_; }
  const float* data() const { return data_; }
  size_t size() const { return size_; }
  float& operator[](size_t i) { return data_[i]; }
  const float& operator[](size_t i) const { return data_[i]; }

private:
  float* data_ = nullptr;
  size_t bytes_;
  size_t size_;
};

}  // namespace qa
