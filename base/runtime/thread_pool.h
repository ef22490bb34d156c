// A fixed set of threads running short tasks from one queue, first in first out. Each task runs
// inside the exception firewall and gets the pool's stop token. The destructor requests stop,
// drops the tasks not yet started (their captures are destroyed) and joins every thread; it never
// detaches, so a task that ignores its stop token holds the destructor up. The pool must not be
// destroyed from one of its own tasks. post() may be called from any thread, tasks included.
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

 private:
  void run();

  const std::string name_;
  std::stop_source stop_;
  std::mutex mutex_;
  std::condition_variable_any cv_;
  std::deque<Task> queue_;
  std::vector<std::jthread> threads_;
};

}  // namespace base::runtime
