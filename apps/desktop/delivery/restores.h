// The clipboard restores that deliveries hand over to run after their answer, kept until they have
// run. A restore waiting in the runtime's queue when the application quits would be dropped with
// that queue, leaving the user's clipboard neither given back nor the text made plain; a quit
// finishes them instead. Thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "apps/desktop/delivery/paste.h"
#include "base/runtime/executor.h"

namespace shell::delivery {

class Restores {
 public:
  // Runs `restore` as a task of `runtime`; here, now, when the runtime refuses it or finish() has
  // been called. Any thread.
  void hand_over(base::runtime::Executor& runtime, Restore restore);
  // Runs here every restore handed over and not yet started, and from now on runs each one where
  // it is handed over. Those already started end on their own threads. Blocks while they run (a
  // moment once the application is quitting: nothing then waits for the target's read). Any
  // thread; call it before the runtime is told to stop.
  void finish();

 private:
  struct Waiting {
    std::mutex mutex;
    std::map<std::uint64_t, Restore> restores;
    std::uint64_t next = 0;
    bool finished = false;
    // The restore queued as `id`, taken out; empty when another took it first.
    Restore take(std::uint64_t id);
  };
  // Shared with the queued tasks, which may outlive this owner.
  std::shared_ptr<Waiting> waiting_ = std::make_shared<Waiting>();
};

}  // namespace shell::delivery
