// The process's heap settings, applied in a child of their own: they last for the process.
#include "heap_tuning.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Exits 0 when every block of `sizes`, touched and freed in turn, goes back to the system.
[[noreturn]] void allocateAndFreeInTurn(std::initializer_list<size_t> sizes) {
  HeapTuning::returnFreedBlocks();
  for (size_t bytes : sizes) {
    const size_t before = mallinfo2().hblkhd;
    // volatile: the compiler may drop an allocation that nothing reads
    char* volatile block = static_cast<char*>(std::malloc(bytes));
    std::memset(block, 1, bytes);
    const size_t held = mallinfo2().hblkhd;
    std::free(block);
    if (held < before + bytes || mallinfo2().hblkhd != before) {
      std::fprintf(stderr, "a block of %zu bytes stayed on the heap\n", bytes);
      std::_Exit(1);
    }
  }
  std::_Exit(0);
}

TEST(HeapTuning, PictureSizedBlocksGoBackWhenFreedEvenAfterALargerOne) {
  // A window-sized sheet, then a shadow and a cover smaller than it: glibc's own threshold
  // would have moved up to the sheet's size and kept the later two on the heap.
  EXPECT_EXIT(allocateAndFreeInTurn({3 << 20, 1 << 20, HeapTuning::kOwnMappingBytes}),
              testing::ExitedWithCode(0), "");
}

}  // namespace
