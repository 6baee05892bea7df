/*
 * Caps the C library's allocator at one arena for all threads.
 */
#include "platform/allocator_arenas.hpp"

#include <malloc.h>

namespace qv {

void use_one_allocator_arena() { mallopt(M_ARENA_MAX, 1); }

}  // namespace qv
