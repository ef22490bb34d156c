// One jthread that runs tasks one at a time, in the order they were posted: for work that must not
// overlap and must keep its order, without a lock of its own. Tasks run inside the exception
// firewall and get the worker's stop token. The destructor requests stop, drops the tasks not yet
// started and joins; it must not run on the worker's own thread. post() from any thread.
#pragma once

#include <string>

#include "base/runtime/thread_pool.h"

namespace base::runtime {

class SerialWorker final : public Executor {
 public:
  using Task = ThreadPool::Task;

  explicit SerialWorker(std::string name) : pool_(1, std::move(name)) {}

  // Queues the task behind every task posted before it; false once stop was requested.
  bool post(Task task) override { return pool_.post(std::move(task)); }
  bool runs_tasks_on_current_thread() const override { return pool_.runs_tasks_on_current_thread(); }
  void request_stop() { pool_.request_stop(); }

 private:
  // A pool of one thread is exactly a serial queue: one taker, first in first out.
  ThreadPool pool_;
};

}  // namespace base::runtime
