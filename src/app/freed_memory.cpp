/*
 * Adjusts glibc's malloc for a long-running process; with any other C library both functions do
 * nothing.
 */
#include "app/freed_memory.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tovanix::app {

void tune_allocator() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  mallopt(M_TRIM_THRESHOLD, 512 * 1024);
  mallopt(M_ARENA_MAX, 2);
#endif
}

void release_freed_memory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace tovanix::app
