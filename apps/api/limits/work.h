// How much recognition and text work runs at once, and how many jobs may wait. Every admission is
// decided at once (text processing: within a quarter of a second); refusals are "rate_limited"
// errors. Permits and tickets give themselves back when dropped. Any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <expected>
#include <memory>
#include <optional>

#include "apps/api/limits/limits.h"
#include "base/sync/semaphore.h"
#include "base/clock.h"

namespace limits::work {

class WorkAccount;

// Whether a place in the queue is refused once the queue is full. Jobs already on disk (reopened
// after a restart) bypass the limit: refusing them would strand work the user already submitted.
enum class QueueLimit : bool { applies, bypassed };

// One per pipeline: the global work permits and the count of queued jobs.
class WorkCapacity {
 public:
  static std::shared_ptr<WorkCapacity> create(const Limits& limits,
                                              std::shared_ptr<base::Clock> clock);
  // A new account over this capacity, with fresh text and transcription permits.
  static WorkAccount account(const std::shared_ptr<WorkCapacity>& capacity);

  std::uint64_t pending() const { return pending_->load(); }
  std::uint64_t free_permits() const { return global_->available(); }

 private:
  friend class WorkAccount;
  WorkCapacity() = default;

  std::shared_ptr<base::sync::Semaphore> global_;
  std::shared_ptr<std::atomic<std::uint64_t>> pending_;
  Limits limits_;
  std::shared_ptr<base::Clock> clock_;
  // Where admit_text sleeps between attempts. It lives as long as the capacity, so a clock that
  // wakes sleepers through these never touches a sleeper's vanished stack.
  std::mutex sleep_mutex_;
  std::condition_variable_any sleep_cv_;
};

// A global permit and one of the account's permits; dropping it frees the global one first.
class WorkPermit {
 private:
  friend class WorkAccount;
  WorkPermit(base::sync::Permit account, base::sync::Permit global)
      : account_(std::move(account)), global_(std::move(global)) {}
  base::sync::Permit account_;  // declared first so it is released last
  base::sync::Permit global_;
};

// A place in the pending-job count; dropping it lowers the count.
class QueueTicket {
 public:
  QueueTicket(QueueTicket&& other) noexcept : pending_(std::move(other.pending_)) {}
  QueueTicket& operator=(QueueTicket&& other) noexcept;
  ~QueueTicket();

 private:
  friend class WorkAccount;
  explicit QueueTicket(std::shared_ptr<std::atomic<std::uint64_t>> pending) : pending_(std::move(pending)) {}
  std::shared_ptr<std::atomic<std::uint64_t>> pending_;
};

class WorkAccount {
 public:
  // One recognition attempt at a time per account, within the global permits. Never waits.
  std::optional<WorkPermit> try_admit_transcription();
  // A text-processing permit now, or the reason there is none. Never waits.
  std::expected<WorkPermit, transcription::ApiError> admit();
  // `admit`, retried every 10 ms for up to 250 ms on the capacity's clock. Blocks; any thread.
  std::expected<WorkPermit, transcription::ApiError> admit_text(std::stop_token stop = {});
  // A place in the queue; while the limit applies, refused once the queue holds QUILLO_MAX_PENDING_JOBS.
  std::expected<QueueTicket, transcription::ApiError> queue(QueueLimit limit);

 private:
  friend class WorkCapacity;
  explicit WorkAccount(std::shared_ptr<WorkCapacity> capacity);

  std::shared_ptr<WorkCapacity> capacity_;
  std::shared_ptr<base::sync::Semaphore> text_;
  std::shared_ptr<base::sync::Semaphore> transcription_;
};

}  // namespace limits::work
