// The mode service: the one object per pipeline through which dictation modes are run, stored and
// delivered. It owns the modes folder (one folder per job with its attempt files, `selected` and
// `delivery`; `captures` with one mode snapshot per recording), the shared text client, the
// service lock over the set of running attempts, their live diagnostics, the preview permits and
// the completion notification on which delivery and recorded runs wait.
//
// Attempts live only in files; the service caches none. A file that cannot be read as an attempt
// (damaged, or written by a newer version) is set aside as `<name>.unreadable` and reported, so
// one bad file never disables the service or a job's listing.
//
// Every operation blocks (disk, job store, waits) and may be called from any thread. Runs execute
// on the service's own task threads; dropping the service stops them and joins them. Lock order:
// the service lock, then the live diagnostics map, then one record's own lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "apps/api/cleanup/interfaces/job_access.h"
#include "apps/api/cleanup/interfaces/processor.h"
#include "apps/api/cleanup/modes/attempt.h"
#include "apps/api/cleanup/modes/captured_mode.h"
#include "apps/api/cleanup/modes/diagnostics_scope.h"
#include "apps/api/cleanup/modes/drafts.h"
#include "apps/api/cleanup/modes/live.h"
#include "apps/api/cleanup/modes/store.h"
#include "apps/api/latency/active.h"
#include "apps/api/latency/measurements.h"
#include "apps/api/limits/limits.h"
#include "apps/api/limits/storage.h"
#include "apps/api/transcription/error.h"
#include "base/clock.h"
#include "base/runtime/thread_pool.h"
#include "base/sync/broadcast.h"
#include "base/sync/semaphore.h"
#include "base/uuid.h"

namespace cleanup::modes::service {

using transcription::Result;

// "storage_failed", retryable: "Mode storage is unavailable. Existing recordings and transcripts
// are retained." The cause is dropped.
transcription::ApiError storage();
// "idempotency_conflict", not retryable, with `message`.
transcription::ApiError conflict(std::string message);

// The repair of a pending attempt whose run no longer exists: Super keeps the original
// (`interrupted`), Regular and Command fail with the retryable "interrupted" error. Pure.
void repair_interrupted(ProcessingAttempt& attempt);

struct Options {
  std::filesystem::path dir;                               // the modes folder
  std::shared_ptr<JobAccess> jobs;                         // required
  std::filesystem::path latency_file;                      // where run timings are appended
  std::shared_ptr<Processor> processor;                    // required: the text client of every run
  std::shared_ptr<store::ModeService> catalogue;           // required: the stored mode settings
  std::shared_ptr<const provider::Catalog> models;         // required: profile validation
  std::shared_ptr<limits::storage::StorageBudget> budget;  // the data folder's; none: a private one
  std::shared_ptr<base::Clock> clock;                      // required
  transcription::Result<::limits::Limits> limits = ::limits::Limits{};  // the configured limits
  std::shared_ptr<latency::Tracker> latency;               // none: marks are dropped
};

// What the start-up sweep and the listings set aside.
struct SetAside {
  std::filesystem::path file;  // the name it has now, ending in ".unreadable"
  std::string reason;
};

class ModeService final : public std::enable_shared_from_this<ModeService> {
 public:
  static constexpr std::uint32_t kPromptVersion = 4;

  // Creates the modes folder (private), then sweeps it: leftover temporary files of job folders
  // and `captures` are removed, succeeded attempts are minimised (digest kept, context erased)
  // and their recording's snapshot context erased. Pending attempts are left for the listing.
  static Result<std::shared_ptr<ModeService>> open_with(Options options);
  ~ModeService();
  ModeService(const ModeService&) = delete;
  ModeService& operator=(const ModeService&) = delete;

  const std::filesystem::path& dir() const { return options_.dir; }
  std::filesystem::path attempt_path(const base::Uuid& job_id, const base::Uuid& attempt_id) const;
  std::filesystem::path capture_path(const base::Uuid& recording_id) const;
  const std::shared_ptr<Processor>& processor() const { return options_.processor; }
  base::Clock& clock() const { return *options_.clock; }
  // Files set aside since opening, oldest first.
  std::vector<SetAside> set_aside() const;

  // ---- attempts ----
  // The job's attempts by creation time, then id. The job must exist. A pending attempt whose run
  // is not in progress is repaired on disk; a running one carries its live diagnostics.
  Result<std::vector<ProcessingAttempt>> attempts(const base::Uuid& job_id);
  // After the automatic attempt of a dictation succeeded, its recording's snapshot keeps no
  // context. Takes no service lock.
  Result<void> erase_completed_capture(const ProcessingAttempt& attempt);

  // ---- mode snapshots ----
  // The snapshot now on disk: the new one, or the identical one already bound.
  Result<captured::CapturedMode> bind_capture(const base::Uuid& recording_id, const ModeProfile& profile,
                                              const ContextSnapshot& context, bool context_pending);
  Result<std::optional<captured::CapturedMode>> captured_mode(const base::Uuid& recording_id);
  // Stores the context of a pending snapshot (none: closes it as erased); false when there was
  // nothing to complete. Wakes the completion waiters when it changed the file.
  Result<bool> complete_context_capture(const base::Uuid& recording_id, const std::optional<ContextSnapshot>& context);
  // Deletes the snapshot and its leftover temporary files. Takes no service lock.
  Result<void> remove_capture(const base::Uuid& recording_id);
  // remove_capture under the service lock.
  Result<void> discard_capture(const base::Uuid& recording_id);
  // Erases the captured context from every attempt of the recording's jobs (keeping each request's
  // digest), removes their leftover temporary files, then the recording's snapshot and draft.
  // Refused, with nothing changed, while one of those attempts is running.
  Result<void> discard_recording_context(const base::Uuid& recording_id, const std::vector<base::Uuid>& job_ids);
  // Holds the service lock until dropped; refused while any run is in progress.
  Result<std::unique_lock<std::mutex>> begin_history_deletion();
  // Start-up reconciliation: under the service lock, removes the snapshot (captures/<id>.json) of
  // every recording not in `keep`, since nothing can ever read it again. Other files are left
  // alone; a missing folder is nothing to do. A failed removal stops with the rest unvisited.
  Result<void> reconcile_captures(const std::set<base::Uuid>& keep);

  // ---- runs ----
  // Starts (or joins, by operation id) a run of the profile over the job's transcript; without a
  // profile the stored one with the request's id and revision. Regular completes at once; Super
  // and Command return pending and finish on the service's task threads.
  Result<ProcessingAttempt> start_with_profile(const base::Uuid& job_id, ProcessRequest request,
                                               std::optional<ModeProfile> profile);
  // The dictation's automatic run: nothing while the job has not succeeded, has no captured mode
  // or was canceled; otherwise the automatic attempt, found or started. Waits up to 5 s for a
  // pending context.
  Result<std::optional<ProcessingAttempt>> recorded_run(const base::Uuid& job_id, std::stop_token stop = {});

  // ---- what the pipeline hands over (through the API service's adapter to its hand-off seam) ----
  // Whether the recording's captured mode still waits for its context; false without one.
  std::expected<bool, transcription::ApiError> context_pending(const base::Uuid& recording_id);
  // The recorded run of a succeeded job; a job already processed is answered without a request.
  std::expected<void, transcription::ApiError> start_recorded(const base::Uuid& job_id);

  // ---- delivery ----
  Result<captured::LiveProcessing> live_processing(const base::Uuid& job_id);
  // Waits (no deadline of its own; `stop` drops the wait) for the automatic run's text.
  Result<std::string> delivery_text(const base::Uuid& job_id, std::stop_token stop = {});
  Result<captured::PreparedDelivery> prepare_delivery(const base::Uuid& job_id, std::stop_token stop = {});
  Result<void> record_delivery(const base::Uuid& job_id, bool copied, bool pasted,
                               std::optional<std::uint64_t> stop_to_delivery_ms, std::optional<std::string> app);

  // ---- preview ----
  Result<captured::PreviewResult> preview(const captured::PreviewRequest& request);

  // ---- speculative drafts (the desktop's side of them) ----
  // Offers a live preview's text as the recording's draft, built as the attempt its bound mode
  // would run; does nothing unless that mode is ready for one. Never fails towards the caller.
  void prepare_draft(const base::Uuid& recording_id, std::string_view preview_text,
                     const transcription::Vocabulary& vocabulary);
  // The dictation was released: its draft may start once the release has been caught up.
  void release_draft(const base::Uuid& recording_id) { drafts_.release(recording_id, options_.processor); }
  void discard_draft(const base::Uuid& recording_id) { drafts_.discard(recording_id); }

  // The speculative drafts of recordings being dictated.
  speculative::Drafts& drafts() { return drafts_; }

  // ---- completion notification ----
  // Wakes every receiver subscribed before the signal; stores nothing for later ones.
  base::sync::Broadcast<std::uint64_t>::Receiver subscribe() { return completions_.subscribe(); }
  void notify_completion() { completions_.send(0); }

 private:
  explicit ModeService(Options options);
  Result<void> sweep();
  void set_aside_file(const std::filesystem::path& file, const std::string& reason);
  // The attempt, or nothing when the file was set aside as unreadable.
  Result<std::optional<ProcessingAttempt>> read_attempt_or_set_aside(const std::filesystem::path& path);
  std::unique_lock<std::mutex> lock_service() { return std::unique_lock(lock_); }
  Result<std::vector<ProcessingAttempt>> attempts_locked(const base::Uuid& job_id);
  Result<std::optional<captured::CapturedMode>> read_capture(const base::Uuid& recording_id);
  Result<void> write_capture(const captured::CapturedMode& capture);
  Result<ProcessingAttempt> context_unavailable(const base::Uuid& job_id, const captured::CapturedMode& capture);
  // A new pending attempt of `profile` over `raw_text` with the dictionary applied, empty
  // diagnostics and the current prompt version; its id is the request's operation id.
  Result<ProcessingAttempt> new_attempt(const base::Uuid& job_id, ProcessRequest request, const ModeProfile& profile,
                                        std::string_view raw_text, const transcription::Vocabulary& vocabulary) const;
  void complete_run(ProcessingAttempt attempt, limits::storage::Reservation reservation, base::Uuid recording_id,
                    std::shared_ptr<diagnostics::Shared> live, transcription::Vocabulary vocabulary,
                    base::Clock::Instant started, std::stop_token stop);
  // The run itself: the recording's draft when it can be reused, then the mode's prompt.
  Result<std::string> run_body(const ProcessingAttempt& attempt, const transcription::Vocabulary& vocabulary,
                               const base::Uuid& recording_id, std::stop_token stop);
  std::chrono::milliseconds run_deadline(const ModeProfile& profile) const;
  void record_stage(const base::Uuid& job_id, ModeKind kind, base::Clock::Instant started,
                    latency::measurements::Outcome outcome);
  void mark(const base::Uuid& recording_id, std::string_view stage);
  void detail(const base::Uuid& recording_id, std::string_view name, base::json::Value value);
  Result<std::uint64_t> limit() const;

  Options options_;
  mutable std::mutex set_aside_mutex_;
  std::vector<SetAside> set_aside_;
  base::sync::Broadcast<std::uint64_t> completions_{1};
  const std::shared_ptr<base::sync::Semaphore> previews_ = std::make_shared<base::sync::Semaphore>(2);
  speculative::Drafts drafts_;
  // The service lock and what it guards.
  std::mutex lock_;
  std::set<base::Uuid> running_;
  std::mutex live_mutex_;
  std::map<base::Uuid, std::shared_ptr<diagnostics::Shared>> live_;
  // Runs of Super and Command attempts. Last, so it is stopped and joined before anything a run
  // reads goes away.
  base::runtime::ThreadPool runs_{4, "mode run"};
};

}  // namespace cleanup::modes::service
