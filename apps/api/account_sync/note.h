// The local-change counter of one service: stores raise it after every write of synchronised data,
// and the sync loop watches it to notice that local data changed. Lock-free; any thread.
#pragma once

#include <atomic>
#include <cstdint>

namespace account_sync {

class ChangeCounter {
 public:
  // Raises the counter. Never fails.
  void note_local_change() { counter_.fetch_add(1, std::memory_order_release); }
  // The counter's current value; it only grows.
  std::uint64_t local_changes() const { return counter_.load(std::memory_order_acquire); }

 private:
  std::atomic<std::uint64_t> counter_{0};
};

}  // namespace account_sync
