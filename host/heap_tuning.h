// Start-up writes megabytes of fresh heap: the window's backing store, the shell's widgets
// and pictures. On 4 KiB pages each first touch is a page fault, and under a hypervisor a
// fault costs microseconds, so a thousand of them show in the time to the first frame.
#pragma once

namespace HeapTuning {

// Keeps blocks of up to 32 MiB on the heap instead of in their own mappings, grows the heap
// once by that much and asks for transparent huge pages over it. Call first thing in main.
// Pages are still only backed when touched, but in 2 MiB steps: a few MB more resident.
void preferHugePages();

// Lets every thread but the main one allocate from one shared arena. Call before any thread
// starts. A dozen pool threads would otherwise each get an arena that keeps what they freed,
// a few MB each, none of it reused by the others.
void shareArenas();

}  // namespace HeapTuning
