// Where a task runs: a thread pool, a serial worker, or a test's manual executor
// (base/testing/manual_executor.h). Code that only needs "run this elsewhere" takes an Executor, so a
// test can run it on its own thread, until idle, instead of waiting for real threads. Code that also
// needs "run this at an instant" (a time limit, an idle wait) takes a TimedExecutor: Timers in a
// program, the manual executor over a fake clock in a test.
#pragma once

#include <functional>
#include <stop_token>

#include "base/clock.h"

namespace base::runtime {

class Executor {
 public:
  // Gets the executor's stop token: set when the executor stops or is destroyed.
  using Task = std::move_only_function<void(std::stop_token)>;

  virtual ~Executor() = default;

  // Queues the task; false (the task dropped, its captures destroyed) once the executor stopped
  // taking tasks. A queued task may still be dropped unrun when the executor stops. Never blocks
  // for long; any thread, tasks included.
  virtual bool post(Task task) = 0;

  // True when called from inside a task this executor runs. Such a caller must not wait for another
  // task of the same executor: it may hold the thread that task needs. Any thread.
  virtual bool runs_tasks_on_current_thread() const = 0;
};

// An executor that also holds tasks until an instant of its clock. It runs its tasks one at a time:
// a task posted now runs after those already due, in the order they were set.
class TimedExecutor : public Executor {
 public:
  // Queues `task` to run once `at` is reached on the executor's clock; false (the task dropped)
  // once the executor stopped taking tasks. Never blocks for long; any thread, tasks included.
  virtual bool post_at(Clock::Instant at, Task task) = 0;
};

}  // namespace base::runtime
