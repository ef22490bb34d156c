/*
 * Keeps each transcription job as one JSON file and guards the rules for changing it. Submitting a
 * job and changing its status run under index_mutex_: they consult an index built from the files
 * on demand, write the file, and only then update the index, the queue tickets and the change log.
 * The files are the truth, so a failed write drops the index and the next call reads them again.
 * Readers follow changes by revision number and are told to reload when the log cannot give them a
 * complete answer.
 */
#include "apps/api/jobs/disk.h"
#include "apps/api/transcription/error.h"

#include <algorithm>
#include <cerrno>
#include <limits>

#include "apps/api/private_files/private_files.h"
#include "base/fs/entry.h"
#include "base/fs/folder.h"
#include "base/fs/read.h"
#include "base/fs/status.h"
#include "base/json/codec.h"
#include "base/result.h"
#include "base/unicode/unicode.h"

namespace jobs::disk {

using transcription::ApiError;
using transcription::ErrorCode;
using transcription::Retry;
using transcription::Job;
using transcription::JobStatus;
using transcription::RecognitionRecovery;
namespace status = transcription::job_status;

namespace {

ApiError refusal(ErrorCode code, std::string message, transcription::Retry retry) {
  return transcription::failure(code, std::move(message), retry);
}

ApiError not_found() { return refusal(ErrorCode::recording_not_found, "Transcription job was not found.", Retry::no); }

RecognitionRecovery fresh_recovery() { return RecognitionRecovery{}; }

}  // namespace

std::uint64_t now(const base::Clock& clock) { return clock.unix_ms(); }

ApiError canceled_error() { return refusal(ErrorCode::interrupted, std::string(kCanceledMessage), Retry::no); }

// Decides more than a label: these two states keep a queue ticket, count against the budget, are
// recovered after a restart and block deletion of the recording.
bool unfinished(const JobStatus& s) {
  return std::holds_alternative<status::Queued>(s) || std::holds_alternative<status::Transcribing>(s);
}

// Serves new and changed jobs alike. The set is keyed by creation time and id, which a status
// change leaves alone, so the erase finds what an earlier insert stored, and walking the set gives
// the oldest job first.
void Index::record(const Job& job) {
  by_key[job.request.idempotency_key] = job.id;
  by_id[job.id] = job.request.recording_id;
  auto key = std::make_pair(job.created_at_ms, job.id);
  // The qualification is needed because the member set of the same name hides the function here.
  if (disk::unfinished(job.status))
    this->unfinished.insert(key);
  else
    this->unfinished.erase(key);
}

FileJobStore::FileJobStore(std::filesystem::path dir, Limits limits, Links links, std::shared_ptr<base::Clock> clock)
    : dir_(std::move(dir)), limits_(limits), links_(std::move(links)), clock_(std::move(clock)) {}

Result<std::shared_ptr<FileJobStore>> FileJobStore::open(const std::filesystem::path& dir, Limits limits, Links links,
                                                         std::shared_ptr<base::Clock> clock) {
  TRY(private_files::private_dir(dir));
  return std::shared_ptr<FileJobStore>(new FileJobStore(dir, limits, std::move(links), std::move(clock)));
}

std::filesystem::path FileJobStore::latency_path() const { return dir_.parent_path() / "latency.json"; }

std::filesystem::path FileJobStore::path(const base::Uuid& id) const { return dir_ / (id.to_string() + ".json"); }

void FileJobStore::measure(const Job& job) const {
  if (links_.measure) links_.measure(job, latency_path());
}

// Returns the jobs oldest first. A read error fails the whole call, since skipping a job that
// exists would leave the index incomplete; only content that does not parse is moved out of the
// way and passed over.
Result<std::vector<Job>> FileJobStore::all() const {
  std::vector<Job> jobs;
  for (const auto& entry : TRY(private_files::or_storage(base::fs::list_dir(dir_)))) {
    const auto p = dir_ / entry.name;
    // A file set aside as id.json.unreadable has the extension .unreadable, so it fails this test
    // and is not met again.
    if (p.extension() != ".json" || !base::Uuid::parse(p.stem().string())) continue;
    // A folder (or anything but a file) that happens to carry a job's name is not a job.
    auto st = base::fs::file_status(p);
    if (!st || st->type != base::fs::FileType::regular) continue;
    auto bytes = TRY(private_files::or_storage(base::fs::read_file(p)));
    auto job = base::json::read<Job>(bytes);
    if (!job) {
      // Files are only ever replaced whole, so content that does not parse will never parse: set it
      // aside (kept for inspection) rather than let one file stop every submission and recovery.
      SetAside moved{p, std::filesystem::path(p.string() + ".unreadable")};
      TRY(private_files::or_storage(base::fs::rename_file(moved.from, moved.to)));
      // The list has a mutex of its own, so set_aside() can be read without waiting for
      // index_mutex_.
      std::lock_guard g(aside_mutex_);
      aside_.push_back(std::move(moved));
      continue;
    }
    jobs.push_back(std::move(*job));
  }
  // Jobs created in the same millisecond are ordered by id, so the order does not depend on how
  // the folder lists them.
  std::stable_sort(jobs.begin(), jobs.end(), [](const Job& a, const Job& b) {
    return std::tie(a.created_at_ms, a.id) < std::tie(b.created_at_ms, b.id);
  });
  return jobs;
}

std::vector<SetAside> FileJobStore::set_aside() const {
  std::lock_guard g(aside_mutex_);
  return aside_;
}

// Presence is asked first so that an unknown id gets the not-found error and not a storage
// failure. The job is read from disk each time; the index holds only ids and keys.
Result<Job> FileJobStore::get(const base::Uuid& id) const {
  auto p = path(id);
  if (!TRY(private_files::or_storage(base::fs::file_status_if_present(p)))) return std::unexpected(not_found());
  return private_files::read_json<Job>(p);
}

// The caller holds index_mutex_. index_ is assigned last, so an error while reading leaves it
// empty and the next call tries again.
Result<void> FileJobStore::ensure_index() {
  if (index_) return {};
  auto jobs = TRY(all());
  Index index;
  for (const auto& job : jobs) index.record(job);
  {
    std::lock_guard g(tickets_mutex_);
    std::set<base::Uuid> open;
    for (const auto& [_, id] : index.unfinished) open.insert(id);
    // Tickets are brought in line with the files: those whose job has finished or gone are dropped
    // here, and unfinished jobs without one get one below.
    std::erase_if(tickets_, [&](const auto& entry) { return !open.contains(entry.first); });
    if (links_.queue) {
      for (const auto& id : open) {
        if (tickets_.contains(id)) continue;
        // These jobs were accepted earlier, so the queue limit is not applied to them a second
        // time. If no ticket is given, the job stays in the index without one.
        auto ticket = links_.queue(QueueLimit::bypassed);
        if (ticket) tickets_[id] = std::move(*ticket);
      }
    }
  }
  index_ = std::move(index);
  return {};
}

void FileJobStore::drop_index_locked() { index_.reset(); }

void FileJobStore::release_ticket(const base::Uuid& id) {
  // Declared outside the locked block so that the ticket is destroyed after the mutex is free;
  // whatever its release sets off does not run under tickets_mutex_.
  Hold ticket;
  {
    std::lock_guard g(tickets_mutex_);
    auto it = tickets_.find(id);
    if (it == tickets_.end()) return;
    ticket = std::move(it->second);
    tickets_.erase(it);
  }
}

void FileJobStore::record_change(const Job& job) {
  std::lock_guard g(log_mutex_);
  // The number is taken and the entry added under one lock, so the log stays in ascending order
  // and no reader sees a revision whose entry is still to come.
  auto rev = revision_.fetch_add(1, std::memory_order_acq_rel) + 1;
  log_.emplace_back(rev, job);
  while (log_.size() > kChangeLogCapacity) log_.pop_front();
}

void FileJobStore::publish(const Job& job) {
  // The log comes first, so a listener woken by the send already finds the change through
  // changes_since().
  record_change(job);
  changes_.send(job);
  if (links_.changed) links_.changed();
}

Result<std::vector<Job>> FileJobStore::recoverable() {
  std::lock_guard g(index_mutex_);
  TRY(ensure_index());
  std::vector<Job> jobs;
  jobs.reserve(index_->unfinished.size());
  for (const auto& [_, id] : index_->unfinished) jobs.push_back(TRY(get(id)));
  return jobs;
}

// The lock is held from the key lookup to the index update, so two submissions with the same key
// cannot both create a job. Nothing is written until the checks have passed and the holds are in
// hand.
Result<Job> FileJobStore::submit(const transcription::TranscriptionRequest& request) {
  std::lock_guard g(index_mutex_);
  TRY(ensure_index());
  auto& index = *index_;

  // A known key with an equal request returns the stored job in whatever state it is. This stands
  // before the budget check, so a repeated request is answered even when no new job would be
  // accepted.
  if (auto it = index.by_key.find(request.idempotency_key); it != index.by_key.end()) {
    auto stored = TRY(get(it->second));
    if (base::json::to_value(stored.request) == base::json::to_value(request)) return stored;
    return std::unexpected(refusal(ErrorCode::idempotency_conflict,
                                   "Idempotency key belongs to different options; use a new key for an intentional retry.",
                                   Retry::no));
  }

  auto retry_reference_ok = [&] {
    if (!request.retry_of_job_id) return true;
    auto it = index.by_id.find(*request.retry_of_job_id);
    return it != index.by_id.end() && it->second == request.recording_id;
  };
  const ApiError bad_retry = refusal(ErrorCode::invalid_request,
                                     "Retry must reference an existing attempt for the same recording.", Retry::no);
  if (!retry_reference_ok()) return std::unexpected(bad_retry);
  if (request.retry_of_job_id) {
    // A retry is meant for an attempt that has ended. While the referenced one is still queued or
    // running, a second job would transcribe the same recording twice.
    auto referenced = TRY(get(*request.retry_of_job_id));
    if (referenced.request.recording_id == request.recording_id && unfinished(referenced.status))
      return std::unexpected(refusal(
          ErrorCode::idempotency_conflict,
          "Transcription is already queued or retrying automatically; wait for this saved attempt to finish.", Retry::no));
  }

  // Both counts are taken before the new job is added, hence >=: with a limit of 2 and two jobs
  // waiting, the third is refused.
  if (index.unfinished.size() >= limits_.max_unfinished || index.by_key.size() >= limits_.max_jobs)
    return std::unexpected(refusal(
        ErrorCode::rate_limited,
        "Job budget reached; wait for pending work or export/delete history before retrying. Saved audio is retained.",
        Retry::yes));

  if (base::json::to_text(request).size() > kMaxRequestBytes)
    return std::unexpected(refusal(ErrorCode::invalid_request, "Transcription options exceed 128 KiB.", Retry::no));

  if (links_.audio_saved) TRY(links_.audio_saved(request.recording_id));

  const auto& model = request.options.selection.model;
  if (model.size() > kMaxModelBytes || base::unicode::blank(model))
    return std::unexpected(
        refusal(ErrorCode::invalid_request, "Choose a nonempty provider model name (at most 256 bytes).", Retry::no));

  if (!retry_reference_ok()) return std::unexpected(bad_retry);

  Hold reservation;
  // The job has no id yet, so the room is reserved under a path made from the idempotency key, and
  // for the largest size a job may have. An early return after this lets go of the holds through
  // their destructors.
  if (links_.reserve) reservation = TRY(links_.reserve(path(request.idempotency_key), kMaxJobBytes));
  Hold ticket;
  if (links_.queue) ticket = TRY(links_.queue(QueueLimit::applies));

  Job job;
  job.id = base::Uuid::v4();
  job.request = request;
  job.created_at_ms = job.updated_at_ms = now(*clock_);
  job.status = status::Queued{};
  job.recovery = fresh_recovery();

  // After a failed write it is not certain what the folder holds, so the index is dropped and not
  // patched.
  if (auto written = private_files::write_json(path(job.id), job); !written) {
    drop_index_locked();
    return std::unexpected(std::move(written).error());
  }

  index.record(job);
  reservation.reset();
  {
    std::lock_guard t(tickets_mutex_);
    tickets_[job.id] = std::move(ticket);
  }
  if (links_.registered) links_.registered(job, latency_path());
  if (links_.mark) links_.mark(request.recording_id, "job_durable");
  publish(job);
  return job;
}

Result<Job> FileJobStore::set_status(const base::Uuid& id, const JobStatus& s) {
  return change_status(id, s, std::nullopt, Cancel::no);
}

Result<Job> FileJobStore::change_status(const base::Uuid& id, JobStatus next,
                                        std::optional<RecognitionRecovery> recovery, Cancel cancel) {
  std::lock_guard g(index_mutex_);
  return change_status_locked(id, std::move(next), std::move(recovery), cancel);
}

// The caller holds index_mutex_. A queued job may start or fail, a transcribing one may go back to
// the queue or end, a succeeded one may change only around its transcript, and a failed one stays
// failed. Keeping the same status is allowed, so that recovery details can be updated alone.
Result<Job> FileJobStore::change_status_locked(const base::Uuid& id, JobStatus next,
                                               std::optional<RecognitionRecovery> recovery, Cancel cancel) {
  TRY(ensure_index());
  auto job = TRY(get(id));
  const JobStatus stored = job.status;
  const bool stored_finished = !unfinished(stored);

  if (cancel == Cancel::yes && stored_finished) return job;
  // Canceling a running job keeps it Transcribing and only sets the flag. The status changes
  // later, when the run reports its end.
  if (cancel == Cancel::yes && std::holds_alternative<status::Transcribing>(stored)) next = status::Transcribing{};

  RecognitionRecovery r = recovery ? *recovery : job.recovery ? *job.recovery : fresh_recovery();
  // A cancel sticks: the stored flag counts even if the caller passes recovery details without it.
  const bool canceled = cancel == Cancel::yes || r.canceled || (job.recovery && job.recovery->canceled);
  if (canceled) {
    // A canceled job cannot wait again. If a run wants to go back to Queued for a retry after the
    // cancel, it is stored as Failed with the canceled error. A late start on a job that has
    // already failed gets the stored job back and no transition error.
    if (std::holds_alternative<status::Queued>(next))
      next = status::Failed{canceled_error()};
    else if (std::holds_alternative<status::Failed>(stored) && std::holds_alternative<status::Transcribing>(next))
      return job;
    r.next_retry_at_ms.reset();
    r.waiting_for_capacity = false;
    r.canceled = true;
  }
  job.recovery = std::move(r);

  if (base::json::to_value(stored) != base::json::to_value(next)) {
    bool allowed = false;
    if (std::holds_alternative<status::Queued>(stored))
      allowed = std::holds_alternative<status::Transcribing>(next) || std::holds_alternative<status::Failed>(next);
    else if (std::holds_alternative<status::Transcribing>(stored))
      allowed = !std::holds_alternative<status::Transcribing>(next);
    else if (auto* before = std::get_if<status::Succeeded>(&stored)) {
      // A succeeded job may be written again, but only with an equal transcript, so the provider's
      // original text cannot be replaced.
      auto* after = std::get_if<status::Succeeded>(&next);
      allowed = after && base::json::to_value(after->result.transcript) ==
                             base::json::to_value(before->result.transcript);
    }
    if (!allowed)
      return std::unexpected(refusal(ErrorCode::idempotency_conflict,
                                     "Invalid job transition; original request and raw transcript are immutable.",
                                     Retry::no));
  }

  const bool finishing = !unfinished(next);
  // The link is asked at the start of a run as well as at its end, but only what it gives at the
  // end is kept in the job.
  if (finishing || std::holds_alternative<status::Transcribing>(next)) {
    auto prepared = links_.take_preparation ? links_.take_preparation(job.request.recording_id)
                                            : std::nullopt;
    if (finishing && prepared) job.audio_preparation = *prepared;
  }

  job.status = std::move(next);
  const auto previous = job.updated_at_ms;
  // The stamp grows with each change even if the clock stands still or goes back: with 1000 stored
  // and a clock at 990, the job gets 1001. At the largest value it stays put and does not wrap to
  // zero.
  const auto bumped = previous == std::numeric_limits<std::uint64_t>::max() ? previous : previous + 1;
  job.updated_at_ms = std::max(now(*clock_), bumped);

  auto text = base::json::to_text(job);
  // The cap is deterministic: the same job can never fit, so the refusal is final, not retryable.
  if (text.size() > kMaxJobBytes)
    return std::unexpected(refusal(ErrorCode::storage_failed,
                                   "Job result exceeds the 4 MiB storage limit; retained audio is available.", Retry::no));

  Hold reservation;
  // The text is already made, so the exact size is reserved here, unlike in submit().
  if (links_.reserve) reservation = TRY(links_.reserve(path(id), text.size()));
  if (auto written = private_files::write_bytes(path(id), text); !written) {
    drop_index_locked();
    return std::unexpected(std::move(written).error());
  }

  index_->record(job);
  // The ticket goes only after the finished status is on disk; a failed write returns earlier and
  // leaves it held.
  if (finishing) release_ticket(id);
  if (links_.mark)
    links_.mark(job.request.recording_id,
                std::holds_alternative<status::Succeeded>(job.status) ? "raw_result_durable" : "job_status_durable");
  publish(job);
  return job;
}

// An empty list means that nothing has changed, while nullopt means that the caller must reload
// everything.
std::optional<std::pair<std::uint64_t, std::vector<Job>>> FileJobStore::changes_since(std::uint64_t since) const {
  std::lock_guard g(log_mutex_);
  const auto current = revision_.load(std::memory_order_acquire);
  if (invalidated_.load(std::memory_order_acquire) > since) return std::nullopt;
  // A revision from the future was counted by another store (an earlier process): the caller's
  // picture cannot be trusted, so it reloads.
  if (since > current) return std::nullopt;
  // The log drops its oldest entries, so it may start too late. If it starts at 10, a caller at 9
  // gets a full answer, but one at 8 has missed revision 9.
  if (!log_.empty() && log_.front().first > since + 1) return std::nullopt;
  std::vector<Job> jobs;
  for (const auto& [rev, job] : log_)
    if (rev > since) jobs.push_back(job);
  return std::make_pair(current, std::move(jobs));
}

// Takes a new revision and marks it as the point of invalidation, so a reader at any earlier one
// is told to reload.
FileJobStore::SourceInvalidation::~SourceInvalidation() {
  std::lock_guard g(store_->log_mutex_);
  auto rev = store_->revision_.fetch_add(1, std::memory_order_acq_rel) + 1;
  store_->invalidated_.store(rev, std::memory_order_release);
}

void FileJobStore::Locked::drop_index() { store_.drop_index_locked(); }

Result<void> FileJobStore::Locked::remove(const base::Uuid& id) {
  // Removing a job that is already gone is no failure, as with remove(3) of the standard library.
  auto removed = base::fs::remove_file(store_.path(id));
  if (!removed && removed.error().code != ENOENT) return std::unexpected(private_files::storage(removed.error()));
  return {};
}

// The check for unfinished jobs and the removal share one with_locked call; apart, they would let
// a new job for the recording be submitted in between.
Result<void> FileJobStore::delete_recording(const base::Uuid& recording_id, const std::function<Result<void>()>& remove) {
  auto done = with_locked<std::monostate>([&](Locked& locked) -> Result<std::monostate> {
    for (const auto& job : locked.jobs())
      if (job.request.recording_id == recording_id && unfinished(job.status))
        return std::unexpected(
            refusal(ErrorCode::idempotency_conflict,
                    "Recording has queued or active transcription; wait for it to finish before deleting.", Retry::yes));
    // Declared before the removal so that its destructor runs after it, on failure too, when part
    // of the data may already be gone. Otherwise readers would keep jobs that no longer exist.
    SourceInvalidation invalidation(*this);
    TRY(remove());
    return std::monostate{};
  });
  if (!done) return std::unexpected(std::move(done).error());
  return {};
}

}  // namespace jobs::disk
