#pragma once

namespace HeapTuning {

// Blocks from this size up get mappings of their own.
inline constexpr int kOwnMappingBytes = 256 << 10;

// Picture-sized blocks (a window-sized sheet, a shadow, a decoded cover) are mapped apart and
// go back to the system when freed, and the heap's free top goes back past 1 MiB: the heap
// would otherwise hold its highest mark for the process's life. No view allocates blocks
// this large per frame, so the extra mappings cost nothing while one plays. Call first
// thing in main.
void returnFreedBlocks();

// Lets every thread but the main one allocate from one shared arena. Call before any thread
// starts. A dozen pool threads would otherwise each get an arena that keeps what they freed,
// a few MB each, none of it reused by the others.
void shareArenas();

}  // namespace HeapTuning
