// A bounded channel from exactly one producer thread to exactly one consumer thread, lock-free:
// try_send and try_recv never wait, so the producer may be an audio callback. A consumer that
// sleeps between values is woken through the Notify given at construction, which may be shared
// with its other sources of work.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/sync/notify.h"

namespace base::sync {

template <class T>
class SpscChannel {
 public:
  // Room for `capacity` values (at least one). `on_send` (optional) is notified after every send.
  explicit SpscChannel(std::size_t capacity, std::shared_ptr<Notify> on_send = nullptr)
      : slots_((capacity == 0 ? 1 : capacity) + 1), on_send_(std::move(on_send)) {}
  SpscChannel(const SpscChannel&) = delete;
  SpscChannel& operator=(const SpscChannel&) = delete;

  // Producer side. False when full; the value stays with the caller.
  bool try_send(T&& value) {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    const std::size_t next = (tail + 1) % slots_.size();
    if (next == head_.load(std::memory_order_acquire)) return false;
    slots_[tail] = std::move(value);
    tail_.store(next, std::memory_order_release);
    wake_receiver();
    return true;
  }

  // Consumer side. Never blocks.
  std::optional<T> try_recv() {
    const std::size_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return std::nullopt;
    std::optional<T> value(std::move(slots_[head]));
    head_.store((head + 1) % slots_.size(), std::memory_order_release);
    return value;
  }

  // Producer side: wakes the consumer without a value, for news it must look at elsewhere (an
  // error flag). Never blocks for long.
  void wake_receiver() {
    if (on_send_) on_send_->notify();
  }

 private:
  // One slot stays empty, so that head == tail means empty and never full.
  std::vector<T> slots_;
  std::atomic<std::size_t> head_{0};
  std::atomic<std::size_t> tail_{0};
  std::shared_ptr<Notify> on_send_;
};

}  // namespace base::sync
