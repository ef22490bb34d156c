// A fixed set of threads running short tasks from one queue, first in first out. Each task runs
// inside the exception firewall and gets the pool's stop token. join() (and the destructor)
// requests stop, joins every thread and then drops the tasks not yet started (their captures are
// destroyed); it never detaches, so a task that ignores its stop token holds it up. An owner joins
// the pool at its place in a shutdown order even while others still hold it; a joined pool refuses
// every post. The pool must not be joined or destroyed from one of its own tasks. post() may be
// called from any thread, tasks included.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "base/runtime/executor.h"

namespace base::runtime {

class ThreadPool final : public Executor {
 public:

  // Starts `threads` threads (at least one); `name` labels what their tasks let escape.
  ThreadPool(std::size_t threads, std::string name);
  ~ThreadPool() override;
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Queues the task; false (the task dropped) once stop was requested. Never blocks for long.
  bool post(Task task) override;
  bool runs_tasks_on_current_thread() const override;
  // Stop for every task: running ones see their token set, queued ones never start. Does not wait.
  void request_stop();
  // Stop, then wait for every thread to end. Idempotent; any thread but the pool's own.
  void join();

 private:
  void run();

  const std::string name_;
  std::stop_source stop_;
  std::mutex mutex_;
  std::condition_variable_any cv_;
  std::deque<Task> queue_;
  std::vector<std::jthread> threads_;
  std::once_flag joined_;
};

}  // namespace base::runtime
