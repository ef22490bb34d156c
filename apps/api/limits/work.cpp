/*
 * Decides whether recognition or text work may start and whether a job may queue. Admission takes
 * the account's permit first and a global one second, neither with a wait, and joins them in one
 * `WorkPermit`; when the second is refused, the first goes back as it leaves scope. Text work can
 * retry this for a short time on the capacity's clock. The queue is one atomic count, raised in
 * `queue` and lowered when a ticket ends.
 */
#include "apps/api/limits/work.h"

#include "apps/api/limits/errors.h"

namespace limits::work {

std::shared_ptr<WorkCapacity> WorkCapacity::create(const Limits& limits, std::shared_ptr<base::Clock> clock) {
  std::shared_ptr<WorkCapacity> c(new WorkCapacity());
  c->global_ = std::make_shared<base::sync::Semaphore>(limits.work_concurrency);
  // Tickets share ownership of this counter, so one that outlives the capacity can still lower it.
  c->pending_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  c->limits_ = limits;
  c->clock_ = std::move(clock);
  return c;
}

WorkAccount WorkCapacity::account(const std::shared_ptr<WorkCapacity>& capacity) { return WorkAccount(capacity); }

// `capacity_` has to be initialised before `text_`, which reads its permit count through it.
WorkAccount::WorkAccount(std::shared_ptr<WorkCapacity> capacity)
    : capacity_(std::move(capacity)),
      text_(std::make_shared<base::sync::Semaphore>(capacity_->limits_.device_work_concurrency)),
      transcription_(std::make_shared<base::sync::Semaphore>(1)) {}

std::optional<WorkPermit> WorkAccount::try_admit_transcription() {
  auto mine = base::sync::Permit::try_take(transcription_);
  if (!mine) return std::nullopt;
  auto global = base::sync::Permit::try_take(capacity_->global_);
  if (!global) return std::nullopt;  // `mine` is given back here
  return WorkPermit(std::move(*mine), std::move(*global));
}

std::expected<WorkPermit, transcription::ApiError> WorkAccount::admit() {
  // Queued transcriptions keep at least two global permits free from new text work. The check
  // reads both counts without holding them; the later steps still never over-take permits.
  if (capacity_->pending_->load() > 0 && capacity_->global_->available() < 2)
    return std::unexpected(busy("Text processing is waiting for queued transcription capacity."));
  auto mine = base::sync::Permit::try_take(text_);
  if (!mine) return std::unexpected(busy("Device processing is busy; retry from saved audio/text."));
  auto global = base::sync::Permit::try_take(capacity_->global_);
  if (!global) return std::unexpected(busy("Server processing is busy; retry from saved audio/text."));
  return WorkPermit(std::move(*mine), std::move(*global));
}

std::expected<WorkPermit, transcription::ApiError> WorkAccount::admit_text(std::stop_token stop) {
  base::Clock& clock = *capacity_->clock_;
  const auto deadline = clock.now() + std::chrono::milliseconds(250);
  for (;;) {
    auto permit = admit();
    // The deadline is tested after an attempt, so one last try is made at 250 ms and its refusal
    // is what the caller gets.
    if (permit || clock.now() >= deadline) return permit;
    std::unique_lock lock(capacity_->sleep_mutex_);
    // The predicate is always false, so only time or a stop request ends the sleep. `std::min`
    // shortens the last one: from 245 ms it ends at 250, not 255.
    clock.wait_until(lock, capacity_->sleep_cv_, std::min(clock.now() + std::chrono::milliseconds(10), deadline),
                     stop, [] { return false; });
    if (stop.stop_requested()) return permit;
  }
}

std::expected<QueueTicket, transcription::ApiError> WorkAccount::queue(QueueLimit limit) {
  auto& pending = *capacity_->pending_;
  if (limit == QueueLimit::bypassed) {
    pending.fetch_add(1);
    return QueueTicket(capacity_->pending_);
  }
  std::uint64_t now = pending.load();
  do {
    // A failed exchange reloads `now`, so the limit is tested again before each new try and the
    // count is never raised past it here.
    if (now >= capacity_->limits_.max_pending_jobs)
      return std::unexpected(busy("Server queue is full; retry from saved audio."));
  } while (!pending.compare_exchange_weak(now, now + 1));
  return QueueTicket(capacity_->pending_);
}

QueueTicket& QueueTicket::operator=(QueueTicket&& other) noexcept {
  if (this != &other) {
    // Gives up the place already held before taking over the other. The moved-from ticket is left
    // null, so its destructor lowers nothing.
    if (pending_) pending_->fetch_sub(1);
    pending_ = std::move(other.pending_);
  }
  return *this;
}

QueueTicket::~QueueTicket() {
  if (pending_) pending_->fetch_sub(1);
}

}  // namespace limits::work
