// The process-wide local-change counter: stores raise it after every write of synchronised data,
// and the sync loop watches it to notice that local data changed. Lock-free; any thread.
#pragma once

#include <cstdint>

namespace account_sync {

// Raises the counter. Never fails.
void note_local_change();
// The counter's current value; it only grows.
std::uint64_t local_changes();

}  // namespace account_sync
