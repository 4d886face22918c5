// A fixed-size float array that starts zeroed without writing to it: calloc hands out
// fresh zero pages for large blocks, so a big history buffer costs nothing until used.
// Owned by value; not thread-safe by itself.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

namespace qa {

class ZeroedFloats {
public:
    explicit ZeroedFloats(size_t count)
        : data_(static_cast<float*>(std::calloc(count ? count : 1, sizeof(float)))), size_(count) {
        if (!data_) throw std::bad_alloc();
    }

    float* data() { return data_.get(); }
    const float* data() const { return data_.get(); }
    size_t size() const { return size_; }
    float& operator[](size_t i) { return data_.get()[i]; }
    const float& operator[](size_t i) const { return data_.get()[i]; }

private:
    struct Free {
        void operator()(float* p) const { std::free(p); }
    };
    std::unique_ptr<float, Free> data_;
    size_t size_;
};

}  // namespace qa
