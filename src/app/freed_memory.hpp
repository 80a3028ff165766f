#pragma once

#include <cstddef>

namespace tovanix::app {

// A request or file this long leaves a large parsed tree behind once freed.
inline constexpr std::size_t kLargeParseBytes = 64 * 1024;

// Sets the allocator up for a program that stays open all day and now and then parses a
// few megabytes (the chat cache): large blocks are mapped and unmapped on their own, freed
// memory at the top of a heap goes back at once, and a few arenas serve all threads. The
// defaults raise those limits after each large block and keep an arena per thread, and a
// heap then only grows. Call first thing, before any thread starts.
void tune_allocator();

// Hands the pages of freed memory inside the heaps back to the system (after a large
// parse: its tree's nodes are scattered through them).
void release_freed_memory();

}  // namespace tovanix::app
