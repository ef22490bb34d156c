// Where a task runs: a thread pool, a serial worker, or a test's manual executor
// (base/testing/manual_executor.h). Code that only needs "run this elsewhere" takes an Executor, so a
// test can run it on its own thread, until idle, instead of waiting for real threads.
#pragma once

#include <functional>
#include <stop_token>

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

}  // namespace base::runtime
