/*
 * Thin wrappers over the C library's mallopt and malloc_trim that discard their results.
 */
#include "base/runtime/memory.h"

#include <malloc.h>

namespace base::runtime {

void limit_heap_arenas(int arenas) noexcept { (void)mallopt(M_ARENA_MAX, arenas); }

void give_back_free_memory() noexcept { (void)malloc_trim(0); }

}  // namespace base::runtime
