#include "base/runtime/loop_thread.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include <pthread.h>

#include "base/runtime/firewall.h"

namespace base::runtime {
namespace {

// Joins the loops that ended their owner on their own thread. One per process, made before the
// first loop starts, so it is destroyed after every loop owner that was made later, static ones
// included; its destructor joins what it still holds, then its own thread.
class Joiner {
 public:
  static Joiner& instance() {
    static Joiner joiner;
    return joiner;
  }

  void adopt(std::jthread thread) {
    {
      std::lock_guard g(mutex_);
      queue_.push_back(std::move(thread));
      ++adopted_;
    }
    cv_.notify_all();
  }

  void wait_all() {
    std::unique_lock lock(mutex_);
    const auto target = adopted_;
    cv_.wait(lock, [&] { return joined_ >= target; });
  }

 private:
  Joiner() : thread_([this](std::stop_token stop) { run(stop); }) {
    // Named so that a count of the process's threads can tell it from the application's own.
    pthread_setname_np(thread_.native_handle(), kJoinerThreadName);
  }

  void run(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    for (;;) {
      cv_.wait(lock, stop, [&] { return !queue_.empty(); });
      if (queue_.empty()) return;  // stopped with nothing left to join
      auto next = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      next.join();  // its stop was requested when it was handed over
      lock.lock();
      ++joined_;
      cv_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable_any cv_;
  std::deque<std::jthread> queue_;
  std::uint64_t adopted_ = 0;
  std::uint64_t joined_ = 0;
  std::jthread thread_;  // last: started once everything above exists
};

}  // namespace

LoopThread::LoopThread(std::string name, Body body) {
  Joiner::instance();
  thread_ = std::jthread([name = std::move(name), body = std::move(body)](std::stop_token stop) mutable {
    guarded(name, [&] { body(std::move(stop)); });
  });
}

LoopThread::~LoopThread() { end(); }

LoopThread& LoopThread::operator=(LoopThread&& other) noexcept {
  if (this != &other) {
    end();
    thread_ = std::move(other.thread_);
  }
  return *this;
}

void LoopThread::end() noexcept {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  if (thread_.get_id() == std::this_thread::get_id())
    Joiner::instance().adopt(std::move(thread_));
  else
    thread_.join();
}

void LoopThread::join_handed_over() { Joiner::instance().wait_all(); }

}  // namespace base::runtime
