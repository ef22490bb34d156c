// The transcription pipeline: the one object per process through which the API service reaches its
// data folder. It holds the folder's exclusive lock, the recording and job stores, the work
// account, the speech providers and the recognition worker, which turns queued jobs into results
// under work permits, a time limit and an automatic retry schedule.
//
// Opening repairs what a crashed process left: previews are emptied, partial uploads without a
// journal removed (by the recording store) and jobs found `transcribing` re-queued or failed by
// `interrupted`. Every wait goes through the pipeline's clock and stops with its stop token.
//
// Threads: the worker's passes run one task at a time on the worker's executor (a timer thread of
// the pipeline), provider calls and recorded-mode hand-offs on the pipeline's task pool. A pass
// never waits for an attempt: it hands the provider call to the pool, sets the attempt's time limit
// as a timer on the worker's executor, and goes on when the call's outcome, the time limit or a
// stop is handed back there, whichever comes first. Dropping the pipeline stops and joins both, so
// no thread outlives it; a provider call that ignores its stop token holds that up. A test gives
// both executors as a manual executor over its fake clock and runs it until idle.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "apps/api/account_sync/note.h"
#include "apps/api/jobs/batches_service.h"
#include "apps/api/jobs/disk.h"
#include "apps/api/jobs/modes.h"
#include "apps/api/latency/active.h"
#include "apps/api/limits/limits.h"
#include "apps/api/local_stt/silence.h"
#include "apps/api/limits/storage.h"
#include "apps/api/limits/work.h"
#include "apps/api/providers/provider.h"
#include "apps/api/recordings/disk_store.h"
#include "base/clock.h"
#include "base/runtime/executor.h"
#include "base/runtime/thread_pool.h"
#include "base/runtime/timers.h"
#include "base/sync/semaphore.h"
#include "base/fs/file_lock.h"

namespace jobs::runtime {

// Automatic retries: three started attempts, 2 s after the first failure and 5 s after the second,
// or the provider's longer `retry_after_ms` up to kMaxAutomaticDelayMs. A provider asking for a
// longer wait gets a failed job the user can retry by hand, never one that sits queued for ever.
inline constexpr std::uint64_t kAttemptLimit = 3;
inline constexpr std::uint64_t kFirstRetryDelayMs = 2'000;
inline constexpr std::uint64_t kSecondRetryDelayMs = 5'000;
inline constexpr std::uint64_t kMaxAutomaticDelayMs = 600'000;
inline constexpr std::chrono::seconds kWorkerIdleWait{1};
// Threads of the pipeline's task pool: one attempt runs at a time, and hand-offs that wait for a
// context (up to 5 s each) or an attempt abandoned at its time limit must not hold the next one up.
inline constexpr std::size_t kTaskThreads = 4;

transcription::ApiError interruption_error();
transcription::ApiError timeout_error();
transcription::ApiError worker_stopped_error();
transcription::ApiError provider_unavailable_error();
transcription::ApiError exhausted_error();
transcription::ApiError folder_in_use_error();

// The repair of a job that was transcribing without a running attempt: (id, status, recovery).
std::tuple<base::Uuid, transcription::JobStatus, transcription::RecognitionRecovery> interrupted(
    transcription::Job job, std::uint64_t now_ms);

// Saturating `now + delay` for the next automatic attempt.
std::uint64_t retry_at(std::uint64_t now_ms, std::uint64_t delay_ms);

using Providers = std::vector<std::shared_ptr<providers::TranscriptionProvider>>;

class Pipeline;

struct Options {
  // Required (a missing clock fails a check at opening): every wait and time stamp of the pipeline
  // reads it.
  std::shared_ptr<base::Clock> clock = nullptr;
  // Required: paces the storage budget's background re-measurement. The programs give it the real
  // clock, so the re-measurement is no sleeper that a test driving `clock` by hand has to advance.
  std::shared_ptr<base::Clock> cadence = nullptr;
  // The service's latency traces and measurements, silence summaries and change counter; a
  // pipeline opened without them keeps private ones.
  std::shared_ptr<latency::Tracker> latency = nullptr;
  std::shared_ptr<local_stt::silence::Table> silence = nullptr;
  std::shared_ptr<account_sync::ChangeCounter> changes = nullptr;
  // Opens the text-mode service on first use, for the pipeline that asks (given by reference: an
  // owning reference taken here could be the last one, and the pipeline would then be destroyed on
  // its own worker thread); absent until that service exists.
  std::function<std::expected<std::shared_ptr<RecordedModes>, transcription::ApiError>(Pipeline&)> mode_service = {};
  // What historical batches ask of the text-mode subsystem.
  batches::Links batches = {};
  // Takes the live-preview slot (refusing while a preview runs) so that history deletion and
  // storage clearing hold it while they remove data; absent where no preview can run.
  std::function<transcription::Result<base::sync::Permit>()> pause_previews = {};
  // Where the worker's passes run, one task at a time, with the attempts' time limits and the
  // worker's idle wait; absent: a timer thread of the pipeline on `clock`. Where the provider calls
  // run; absent: the pipeline's task pool. An executor given here must run none of the pipeline's
  // tasks once the pipeline is dropped: its owner stops it first, or runs it no more.
  std::shared_ptr<base::runtime::TimedExecutor> worker = nullptr;
  std::shared_ptr<base::runtime::Executor> attempts = nullptr;
};

// What clearing selected recordings removes: only their saved audio, or their whole history.
enum class Clear : bool { audio, history };

class Pipeline : public std::enable_shared_from_this<Pipeline> {
 public:
  static Result<std::shared_ptr<Pipeline>> open_shared(const std::filesystem::path& data_dir, Providers providers,
                                                       const std::filesystem::path& modes_dir,
                                                       const limits::Limits& limits, std::uint64_t max_upload_bytes,
                                                       Options options = {});
  ~Pipeline();
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  const std::shared_ptr<recordings::disk::FileRecordingStore>& recordings() const { return recordings_; }
  const std::shared_ptr<disk::FileJobStore>& jobs() const { return jobs_; }
  const Providers& providers() const { return providers_; }
  const std::filesystem::path& previews_dir() const { return previews_dir_; }
  const std::filesystem::path& modes_dir() const { return modes_dir_; }
  // The storage budget of the data folder, shared by both stores.
  const std::shared_ptr<limits::storage::StorageBudget>& budget() const { return budget_; }
  base::Clock& clock() const { return *clock_; }
  const std::shared_ptr<base::Clock>& clock_ptr() const { return clock_; }
  latency::Tracker& latency() const { return *options_.latency; }
  local_stt::silence::Table& silence() const { return *options_.silence; }
  account_sync::ChangeCounter& changes() const { return *options_.changes; }
  limits::work::WorkAccount& work() { return *work_; }
  std::chrono::seconds work_timeout() const { return work_timeout_; }

  // The historical batches of this data folder, opened (and repaired) by the first call; a failed
  // opening is this caller's answer and is tried again by the next. Blocks while another caller
  // opens it; any thread. The service lives as long as the pipeline.
  Result<batches::BatchService*> batch_service();

  // Starts the background worker (once): a pass now, then one kWorkerIdleWait after each pass
  // ended, or sooner on wake(). It never holds the pipeline: dropping the pipeline stops it.
  void start_worker();
  // Wakes a started worker for a pass now (one during a pass asks for the next). Never blocks.
  void wake();
  // One pass over the unfinished jobs; the first job-store failure, after every job was visited.
  // Passes run one at a time: this one is queued behind the one running. Never blocks; any thread.
  // `done` gets the result on the worker's executor, or is dropped uncalled when that executor stops
  // first. A pass whose stop is set when its turn comes does nothing and gives success.
  using PassDone = std::move_only_function<void(Result<void>)>;
  void request_pass(std::stop_token stop, PassDone done);
  // request_pass() and a wait for its result, the attempts it runs included; a stop while it waits
  // returns at once. Blocks; not on the worker's executor.
  Result<void> run_pending(std::stop_token stop = {});

  std::expected<std::shared_ptr<RecordedModes>, transcription::ApiError> mode_service();
  // Hands a succeeded, not canceled job to its recorded text mode. Reports nothing.
  void process_recorded_mode(const base::Uuid& job_id);

  // Removes every recording, job, latency measurement and preview; refuses while a job is
  // unfinished or an upload holds the recording store. Returns (deleted recordings, deleted jobs).
  Result<std::pair<std::uint64_t, std::uint64_t>> delete_history();
  // Clears the listed recordings under the same refusals: for `Clear::history` their folders, jobs
  // and latency measurements; for `Clear::audio` only their saved audio (jobs and transcripts stay).
  // Ids of recordings that do not exist are skipped.
  Result<void> clear_selected_storage(const std::vector<base::Uuid>& recording_ids, Clear what);

 private:
  Pipeline() = default;

  struct Pass;
  // These run on the worker's executor, which alone touches the pass state below.
  void start_next_pass();
  void run_pass(const std::shared_ptr<Pass>& pass);
  void step(const std::shared_ptr<Pass>& pass);
  void end_pass(const std::shared_ptr<Pass>& pass, Result<void> result);
  void request_worker_pass();
  // True when the job's attempt was started: its outcome, handed back, resumes the pass.
  Result<bool> visit(const std::shared_ptr<Pass>& pass, transcription::Job job);
  void start_attempt(const std::shared_ptr<Pass>& pass, transcription::Job job,
                     transcription::RecognitionRecovery recovery, limits::work::WorkPermit permit,
                     std::shared_ptr<providers::TranscriptionProvider> provider, providers::SavedAudio audio);
  // Nothing: the provider call threw or never ran.
  void resume(const std::shared_ptr<Pass>& pass, transcription::Job job, transcription::RecognitionRecovery recovery,
              std::optional<Result<transcription::Transcript>> result);
  Result<void> conclude(const transcription::Job& job, transcription::RecognitionRecovery recovery,
                        Result<transcription::Transcript> outcome, bool automatic);
  std::shared_ptr<providers::TranscriptionProvider> provider_for(const transcription::Job& job) const;
  Result<void> write_outcome(const base::Uuid& id, transcription::JobStatus status,
                             transcription::RecognitionRecovery recovery);
  Result<void> wait_for_capacity(const transcription::Job& job, transcription::RecognitionRecovery recovery);
  void after_outcome(const transcription::Job& job);
  void latency_interrupt(const base::Uuid& job_id);

  std::optional<base::fs::FileLock> lock_file_;
  std::shared_ptr<limits::storage::StorageBudget> budget_;
  std::shared_ptr<recordings::disk::FileRecordingStore> recordings_;
  std::filesystem::path previews_dir_;
  std::shared_ptr<disk::FileJobStore> jobs_;
  std::shared_ptr<limits::work::WorkCapacity> capacity_;
  std::optional<limits::work::WorkAccount> work_;
  std::chrono::seconds work_timeout_{900};
  Providers providers_;
  std::filesystem::path modes_dir_;
  std::mutex mode_mutex_;
  std::shared_ptr<RecordedModes> mode_service_;
  std::mutex batches_mutex_;
  std::unique_ptr<batches::BatchService> batches_;
  std::shared_ptr<base::Clock> clock_;
  Options options_;
  // Set when the pipeline goes: the worker's passes and every attempt stop.
  std::stop_source stop_;
  // Worker's executor only: one pass at a time, the passes waiting their turn, and the outcomes
  // decided but not yet written.
  bool pass_running_ = false;
  std::deque<std::shared_ptr<Pass>> passes_;
  std::map<base::Uuid, std::pair<transcription::JobStatus, transcription::RecognitionRecovery>> unsaved_outcomes_;
  std::uint64_t worker_passes_ = 0;  // worker passes started; an idle wait from before the last is stale
  std::atomic<bool> worker_started_{false};
  std::atomic<bool> worker_requested_{false};  // a worker pass is queued and has not started
  // Provider attempts (unless given) and recorded-mode hand-offs.
  base::runtime::ThreadPool tasks_{kTaskThreads, "transcription pipeline task"};
  base::runtime::Executor* attempts_ = &tasks_;
  // The worker's executor: the one given, or `own_worker_`. Its tasks' hand-backs hold it, so a
  // late one finds it refusing rather than gone.
  std::shared_ptr<base::runtime::Timers> own_worker_;
  std::shared_ptr<base::runtime::TimedExecutor> worker_;
};

// QUILLO_MAX_UPLOAD_BYTES: unset (or not UTF-8) gives 1 GiB; otherwise a positive decimal count.
Result<std::uint64_t> max_upload_bytes(const limits::Limits::Lookup& lookup);

}  // namespace jobs::runtime
