// Waiting on several sources at once. Each source (a broadcast receiver, a watch, a notify) keeps a
// list of doorbells and rings them after every change; a Select attaches its own doorbell to the
// sources it is given and wakes when any of them rings, then asks each source, without consuming
// anything, whether it is ready. The caller takes the value from the source it was told about.
//
// No source is preferred: when several are ready together, the search starts after the one chosen
// last, so a source that is always ready cannot starve the others. A change made between two waits
// is never lost: the doorbell's count is read before the sources are asked. Thread-safe; one
// thread waits on a Select at a time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

#include "base/clock.h"

namespace base::sync {

// Counts rings; a waiter waits for the count to pass the one it saw. Never blocks for long to ring.
class Doorbell {
 public:
  void ring();
  std::uint64_t rung() const;
  // True once the count exceeds `seen`; false at the deadline or on stop. Blocks; any thread.
  bool wait_past(std::uint64_t seen, Clock& clock, Clock::Instant deadline, std::stop_token stop);

 private:
  mutable std::mutex mutex_;
  std::condition_variable_any cv_;
  std::uint64_t count_ = 0;
};

// The doorbells a source rings. Doorbells whose Select has gone are dropped at the next ring.
class Doorbells {
 public:
  void add(std::weak_ptr<Doorbell> bell);
  // Rings every live doorbell. Cheap when none was ever added. Any thread.
  void ring();

 private:
  std::mutex mutex_;
  std::vector<std::weak_ptr<Doorbell>> bells_;
  std::atomic<bool> any_{false};
  // One ring at a time, through a list kept between rings, so that ringing allocates nothing once
  // the list has grown: watched values are raised on hot paths.
  std::mutex ringing_;
  std::vector<std::shared_ptr<Doorbell>> live_;
};

class Select {
 public:
  Select() : bell_(std::make_shared<Doorbell>()) {}
  Select(const Select&) = delete;
  Select& operator=(const Select&) = delete;

  // Adds a source with its readiness test (which must not consume anything and must not block for
  // long) and answers its index, counted from 0 in the order added. `Source` offers
  // attach(std::weak_ptr<Doorbell>). The source must outlive its use in wait().
  template <class Source>
  std::size_t add(Source& source, std::function<bool()> ready) {
    source.attach(bell_);
    ready_.push_back(std::move(ready));
    return ready_.size() - 1;
  }

  // The index of a ready source; nothing at the deadline (on `clock`) or on stop. Blocks.
  std::optional<std::size_t> wait(Clock& clock, Clock::Instant deadline, std::stop_token stop);

 private:
  std::optional<std::size_t> any_ready();

  std::shared_ptr<Doorbell> bell_;
  std::vector<std::function<bool()>> ready_;
  std::size_t next_ = 0;  // where the next search starts
};

}  // namespace base::sync
