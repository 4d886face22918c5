// Asks for a cache line the caller will soon write, in a state that lets it write at once.
#pragma once

namespace qa {

inline void prefetchForWrite(const void* p) {
#if defined(__x86_64__)
  // The compiler's builtin makes a plain read prefetch unless the whole build targets a
  // newer CPU; the instruction itself is a no-op where it is not supported.
  asm volatile("prefetchw %0" : : "m"(*static_cast<const char*>(p)));
#else
  __builtin_prefetch(p, 1);
#endif
}

}  // namespace qa
