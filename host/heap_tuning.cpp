#include "heap_tuning.h"

#include <cstdint>
#include <cstdlib>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

void HeapTuning::preferHugePages() {
  // The same bound that glibc's own sliding threshold reaches after the first large free.
  constexpr int kLargeBlock = 32 << 20;
  constexpr int kDefaultTopPad = 128 << 10;
  mallopt(M_MMAP_THRESHOLD, kLargeBlock);
  mallopt(M_TRIM_THRESHOLD, 2 * kLargeBlock);
  mallopt(M_TOP_PAD, kLargeBlock);
  auto* const before = static_cast<char*>(sbrk(0));
  void* volatile probe = std::malloc(1 << 20);  // volatile: the compiler may not drop the pair
  std::free(probe);
  auto* const after = static_cast<char*>(sbrk(0));
  mallopt(M_TOP_PAD, kDefaultTopPad);
  // Fails harmlessly where the heap is not brk-based or the kernel has no huge pages.
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t start = (reinterpret_cast<uintptr_t>(before) + page - 1) & ~(page - 1);
  const auto end = reinterpret_cast<uintptr_t>(after);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

void HeapTuning::shareArenas() { mallopt(M_ARENA_MAX, 2); }
