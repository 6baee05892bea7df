// How the C library's allocator serves the program's threads; set once at the very start of
// the process, before any thread but the main one exists.
#pragma once

namespace qv {

// Makes every thread allocate from the one main arena of the C library's allocator. Each
// worker thread otherwise gets an arena of its own, and the large transient buffers of the
// start-up load and the first writes leave freed memory in those arenas that the small
// allocations of later commands keep resident; with one arena that memory is reused by the
// next large write or given back at the top of the heap. The threads meet at the arena's
// lock, which they seldom contend for: the commands' work is mostly the database's.
void use_one_allocator_arena();

}  // namespace qv
