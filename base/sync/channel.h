// A bounded channel of values between any number of senders and receivers, first in first out.
// try_send never waits (a full or closed channel refuses and leaves the value with the caller);
// send waits for room. Closing refuses further sends while receivers still get what is queued.
// Waits take a stop token; waits with a deadline go through the injectable clock. Thread-safe.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

#include "base/clock.h"

namespace base::sync {

template <class T>
class Channel {
 public:
  // Room for `capacity` values (at least one).
  explicit Channel(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Queues the value, or refuses when the channel is full or closed. Never blocks.
  bool try_send(T&& value) {
    {
      std::lock_guard g(mutex_);
      if (closed_ || queue_.size() >= capacity_) return false;
      queue_.push_back(std::move(value));
    }
    cv_.notify_all();
    return true;
  }
  // Waits for room; false (the value left with the caller) when closed or stopped first. Blocks.
  bool send(T&& value, std::stop_token stop) {
    {
      std::unique_lock lock(mutex_);
      if (!cv_.wait(lock, stop, [&] { return closed_ || queue_.size() < capacity_; }) || closed_) return false;
      queue_.push_back(std::move(value));
    }
    cv_.notify_all();
    return true;
  }

  // The oldest value, if any. Never blocks.
  std::optional<T> try_recv() {
    std::unique_lock lock(mutex_);
    return take(lock);
  }
  // Waits for a value; nothing once the channel is closed and empty, or on stop. Blocks.
  std::optional<T> recv(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, stop, [&] { return closed_ || !queue_.empty(); });
    return take(lock);
  }
  // Like recv, but gives up at `deadline` on `clock`. Blocks.
  std::optional<T> recv_until(Clock& clock, Clock::Instant deadline, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    clock.wait_until(lock, cv_, deadline, stop, [&] { return closed_ || !queue_.empty(); });
    return take(lock);
  }

  // Refuses every later send and wakes every waiter. Any thread.
  void close() {
    {
      std::lock_guard g(mutex_);
      closed_ = true;
    }
    cv_.notify_all();
  }
  bool closed() const {
    std::lock_guard g(mutex_);
    return closed_;
  }
  std::size_t size() const {
    std::lock_guard g(mutex_);
    return queue_.size();
  }

 private:
  std::optional<T> take(std::unique_lock<std::mutex>& lock) {
    if (queue_.empty()) return std::nullopt;
    std::optional<T> value(std::move(queue_.front()));
    queue_.pop_front();
    lock.unlock();
    cv_.notify_all();  // room for a waiting sender
    return value;
  }

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable_any cv_;
  std::deque<T> queue_;
  bool closed_ = false;
};

}  // namespace base::sync
