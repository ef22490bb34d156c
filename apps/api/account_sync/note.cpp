/*
 * Keeps one process-wide atomic count of local changes, where an acquire load pairs with the
 * release increments.
 */
#include "apps/api/account_sync/note.h"

#include <atomic>

namespace account_sync {
namespace {
std::atomic<std::uint64_t> counter{0};
}  // namespace

void note_local_change() { counter.fetch_add(1, std::memory_order_release); }

std::uint64_t local_changes() { return counter.load(std::memory_order_acquire); }

}  // namespace account_sync
