#include "base/runtime/thread_pool.h"

#include "base/check.h"
#include "base/runtime/firewall.h"

namespace base::runtime {
namespace {
// The pool whose task the current thread is running, if any.
thread_local const ThreadPool* current_pool = nullptr;
}  // namespace

ThreadPool::ThreadPool(std::size_t threads, std::string name) : name_(std::move(name)) {
  if (threads == 0) threads = 1;
  threads_.reserve(threads);
  try {
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
  } catch (...) {
    // The threads already started leave once stopped; the vector joins them on the way out.
    request_stop();
    throw;
  }
}

ThreadPool::~ThreadPool() { join(); }

void ThreadPool::join() {
  request_stop();
  std::call_once(joined_, [this] {
    for (auto& t : threads_) {
      // A pool thread joining itself would wait forever: a broken shutdown order, not a case to survive.
      PZ_CHECK(t.get_id() != std::this_thread::get_id(), "a thread pool joined from one of its own tasks");
      t.join();
    }
  });
  // Queued tasks never ran; their captures go here, after the threads are gone.
  std::deque<Task> dropped;
  std::lock_guard g(mutex_);
  dropped.swap(queue_);
}

bool ThreadPool::post(Task task) {
  {
    std::lock_guard g(mutex_);
    if (stop_.stop_requested()) return false;
    queue_.push_back(std::move(task));
  }
  cv_.notify_one();
  return true;
}

void ThreadPool::request_stop() {
  {
    std::lock_guard g(mutex_);
    stop_.request_stop();
  }
  cv_.notify_all();
}

bool ThreadPool::runs_tasks_on_current_thread() const { return current_pool == this; }

void ThreadPool::run() {
  current_pool = this;
  const std::stop_token stop = stop_.get_token();
  for (;;) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, stop, [&] { return !queue_.empty(); });
      if (stop.stop_requested()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    guarded(name_, [&] { task(stop); });
  }
}

}  // namespace base::runtime
