// A bounded broadcast of values: every receiver gets each value sent after it subscribed, in order.
// The channel keeps the last `capacity` values; a receiver that falls further behind loses the
// oldest ones and is told how many it missed. Sending never waits. Once closed, a receiver reads
// what is left and then learns that the channel closed. Thread-safe.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <stop_token>
#include <variant>

#include "base/clock.h"
#include "base/sync/select.h"

namespace base::sync {

template <class T>
class Broadcast {
  struct Shared {
    std::mutex mutex;
    std::condition_variable_any cv;
    std::deque<T> values;        // the last `capacity` values sent
    std::uint64_t next_seq = 0;  // sequence number of the next value sent
    std::size_t capacity;
    bool closed = false;
    Doorbells bells;
  };

 public:
  // A receiver missed this many values (they were dropped from the channel before it read them).
  struct Lagged {
    std::uint64_t missed;
  };
  struct Empty {};
  // The channel was closed and this receiver has read everything sent before.
  struct Closed {};
  using Received = std::variant<T, Lagged, Empty, Closed>;

  class Receiver {
   public:
    // The next value, a lag report (after which reading resumes at the oldest kept value), or
    // Empty when nothing new was sent. Never blocks.
    Received try_recv() {
      std::lock_guard g(shared_->mutex);
      return take();
    }
    // Like try_recv, but waits on `clock` until a value arrives, `deadline` passes or `stop` is
    // requested. Blocks; any thread.
    Received recv_until(Clock& clock, Clock::Instant deadline, std::stop_token stop) {
      std::unique_lock lock(shared_->mutex);
      clock.wait_until(lock, shared_->cv, deadline, stop,
                       [&] { return next_ < shared_->next_seq || shared_->closed; });
      return take();
    }
    // True when try_recv would answer something other than Empty. Never blocks for long.
    bool ready() const {
      std::lock_guard g(shared_->mutex);
      return next_ < shared_->next_seq || shared_->closed;
    }
    // A Select's doorbell, rung by every send and by the close.
    void attach(std::weak_ptr<Doorbell> bell) { shared_->bells.add(std::move(bell)); }

   private:
    friend class Broadcast;
    Receiver(std::shared_ptr<Shared> s, std::uint64_t next) : shared_(std::move(s)), next_(next) {}
    Received take() {
      auto& s = *shared_;
      const std::uint64_t oldest = s.next_seq - s.values.size();
      if (next_ < oldest) {
        Lagged lag{oldest - next_};
        next_ = oldest;
        return lag;
      }
      if (next_ == s.next_seq) return s.closed ? Received{Closed{}} : Received{Empty{}};
      return s.values[next_++ - oldest];
    }
    std::shared_ptr<Shared> shared_;
    std::uint64_t next_;
  };

  explicit Broadcast(std::size_t capacity) : shared_(std::make_shared<Shared>()) {
    shared_->capacity = capacity == 0 ? 1 : capacity;
  }

  Receiver subscribe() {
    std::lock_guard g(shared_->mutex);
    return Receiver(shared_, shared_->next_seq);
  }

  // Keeps the value for current receivers; a send without receivers is simply dropped later.
  void send(T value) {
    {
      std::lock_guard g(shared_->mutex);
      shared_->values.push_back(std::move(value));
      if (shared_->values.size() > shared_->capacity) shared_->values.pop_front();
      ++shared_->next_seq;
    }
    shared_->cv.notify_all();
    shared_->bells.ring();
  }

  // Ends the channel for every receiver once it has read what was sent before. Idempotent.
  void close() {
    {
      std::lock_guard g(shared_->mutex);
      shared_->closed = true;
    }
    shared_->cv.notify_all();
    shared_->bells.ring();
  }

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace base::sync
