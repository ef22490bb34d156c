// The local-change counter of one service: stores raise it after every write of synchronised data,
// and the sync loop watches it to notice that local data changed. Raising is one short exclusive
// step that never waits for watchers, does no I/O and allocates nothing once a watcher attached;
// a watcher that misses several raises wakes once. Any thread.
#pragma once

#include <cstdint>

#include "base/sync/watch.h"

namespace account_sync {

class ChangeCounter {
 public:
  // Raises the counter by one (wrapping past 2^64 - 1 to 0) and wakes every watcher. Never fails.
  void note_local_change() {
    watch_.update([](std::uint64_t& value) { ++value; });
  }
  // The counter's current value.
  std::uint64_t local_changes() const { return watch_.read().value; }
  // The counter as a watched value: a watcher counts read().version as seen when it starts, so it
  // wakes at the next raise after that.
  base::sync::Watch<std::uint64_t>& watch() { return watch_; }

 private:
  base::sync::Watch<std::uint64_t> watch_{0};
};

}  // namespace account_sync
