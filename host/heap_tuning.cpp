#include "heap_tuning.h"

#include <malloc.h>

void HeapTuning::returnFreedBlocks() {
  // Fixed values also stop glibc's sliding threshold, which after the first large free keeps
  // every later block of that size on the heap, where its space stays resident once freed.
  mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
  mallopt(M_TRIM_THRESHOLD, 1 << 20);
}

void HeapTuning::shareArenas() { mallopt(M_ARENA_MAX, 2); }
