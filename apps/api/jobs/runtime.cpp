#include "apps/api/jobs/runtime.h"
#include "apps/api/transcription/error.h"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

#include "apps/api/desktop_settings/layout.h"
#include "apps/api/providers/cloud/normalize.h"
#include "base/log/log.h"
#include "apps/api/latency/active.h"
#include "apps/api/latency/trace.h"
#include "apps/api/private_files/private_files.h"
#include "base/check.h"
#include "base/result.h"
#include "base/runtime/firewall.h"
#include "base/sync/channel.h"

namespace jobs::runtime {

using transcription::ApiError;
using transcription::ErrorCode;
using transcription::Retry;
using transcription::Job;
using transcription::JobStatus;
using transcription::RecognitionRecovery;
namespace status = transcription::job_status;

ApiError interruption_error() {
  return transcription::failure(ErrorCode::interrupted, "Quillo stopped during transcription; saved audio is retained.", Retry::yes);
}
ApiError timeout_error() {
  return transcription::failure(ErrorCode::provider_timeout, "Processing timed out; saved audio is available for retry.",
                          Retry::yes);
}
ApiError worker_stopped_error() {
  return transcription::failure(ErrorCode::provider_failed,
                          "Transcription worker stopped unexpectedly; saved audio is available for retry.", Retry::yes);
}
ApiError provider_unavailable_error() {
  return transcription::failure(ErrorCode::provider_unavailable,
                          "Selected provider is not registered; select another provider to retry saved audio.", Retry::no);
}
ApiError exhausted_error() {
  return transcription::failure(ErrorCode::interrupted,
                          "Automatic transcription retries exhausted; saved audio can be retried manually.", Retry::yes);
}
ApiError folder_in_use_error() {
  return transcription::failure(
      ErrorCode::storage_failed,
      "Data directory is already in use by another Pellwick Ziduvid process; use a separate QUILLO_DATA_DIR.", Retry::yes);
}

std::uint64_t retry_at(std::uint64_t now_ms, std::uint64_t delay_ms) {
  return now_ms > UINT64_MAX - delay_ms ? UINT64_MAX : now_ms + delay_ms;
}

namespace {

std::uint64_t retry_delay(std::uint64_t attempts_started) {
  return attempts_started < 2 ? kFirstRetryDelayMs : kSecondRetryDelayMs;
}

RecognitionRecovery recovery_of(const Job& job) { return job.recovery.value_or(RecognitionRecovery{}); }

}  // namespace

std::tuple<base::Uuid, JobStatus, RecognitionRecovery> interrupted(Job job, std::uint64_t now_ms) {
  auto r = recovery_of(job);
  if (r.attempts_started == 0) return {job.id, status::Queued{}, r};
  r.failures.push_back({r.attempts_started, now_ms, interruption_error()});
  r.waiting_for_capacity = false;
  if (!r.canceled && r.attempts_started < kAttemptLimit) {
    r.next_retry_at_ms = retry_at(now_ms, retry_delay(r.attempts_started));
    return {job.id, status::Queued{}, r};
  }
  r.next_retry_at_ms.reset();
  return {job.id, status::Failed{r.canceled ? disk::canceled_error() : interruption_error()}, r};
}

// ---- opening ----

Result<std::shared_ptr<Pipeline>> Pipeline::open_shared(const std::filesystem::path& data_dir, Providers providers,
                                                        const std::filesystem::path& modes_dir,
                                                        const limits::Limits& limits, std::uint64_t max_upload_bytes,
                                                        Options options) {
  PZ_CHECK(options.clock != nullptr, "the pipeline is given its clock");
  PZ_CHECK(options.cadence != nullptr, "the pipeline is given the storage budget's cadence");
  if (!options.latency) options.latency = std::make_shared<latency::Tracker>(options.clock);
  if (!options.silence) options.silence = std::make_shared<local_stt::silence::Table>();
  if (!options.changes) options.changes = std::make_shared<account_sync::ChangeCounter>();
  TRY(private_files::private_dir(data_dir));
  auto pipeline = std::shared_ptr<Pipeline>(new Pipeline());
  pipeline->clock_ = options.clock;
  pipeline->options_ = std::move(options);

  auto lock = base::fs::FileLock::try_acquire(data_dir / "quillo.lock");
  if (!lock) return std::unexpected(private_files::storage(lock.error()));
  if (!*lock) return std::unexpected(folder_in_use_error());
  pipeline->lock_file_ = std::move(*lock);

  pipeline->capacity_ = limits::work::WorkCapacity::create(limits, pipeline->clock_);
  pipeline->work_.emplace(limits::work::WorkCapacity::account(pipeline->capacity_));
  pipeline->work_timeout_ = limits.work_timeout;

  pipeline->previews_dir_ = data_dir / "previews";
  {
    auto present = recordings::disk::probe(pipeline->previews_dir_);
    if (!present) return std::unexpected(std::move(present).error());
    if (*present) TRY(recordings::disk::remove_tree(pipeline->previews_dir_));
    TRY(private_files::private_dir(pipeline->previews_dir_));
  }

  // One budget for everything written below the data folder, the mode folder beside it counted
  // too. Its background re-measurement goes by the cadence clock, not the pipeline's.
  pipeline->budget_ = limits::storage::StorageBudget::create(data_dir, limits, pipeline->options_.cadence);
  pipeline->budget_->include(modes_dir);
  auto reserve = [budget = pipeline->budget_, data_dir](const std::filesystem::path& key,
                                                        std::uint64_t bytes) -> Result<disk::Hold> {
    auto reservation = budget->reserve(key, data_dir, bytes);
    if (!reservation) return std::unexpected(std::move(reservation).error());
    return disk::Hold(std::make_shared<limits::storage::Reservation>(std::move(*reservation)));
  };
  auto tracker = pipeline->options_.latency;
  auto mark = [tracker](const base::Uuid& recording, std::string_view name) {
    latency::mark(tracker->traces, recording, name);
  };

  recordings::disk::Links recording_links;
  recording_links.limits = limits;
  recording_links.reserve = reserve;
  recording_links.upload_slots = pipeline->budget_->uploads();
  recording_links.mark = mark;
  recordings::disk::Options recording_options;
  recording_options.clock = pipeline->clock_;
  pipeline->recordings_ = TRY(recordings::disk::FileRecordingStore::open_scoped(
      data_dir / "recordings", data_dir, std::move(recording_links), max_upload_bytes, std::move(recording_options)));

  // Conversion copies a crashed transcription left beside the recordings' audio. Only space is at
  // stake, so a failure here does not keep the pipeline closed.
  if (auto stale = providers::cloud::normalize::remove_stale(data_dir / "recordings"); !stale)
    base::log::warning("stale conversion copies were not removed: " + stale.error());

  disk::Links links;
  std::weak_ptr<recordings::disk::FileRecordingStore> weak_recordings = pipeline->recordings_;
  links.audio_saved = [weak_recordings](const base::Uuid& recording) -> Result<void> {
    auto store = weak_recordings.lock();
    if (!store) return std::unexpected(private_files::storage());
    TRY(store->audio(recording));
    return {};
  };
  auto* work = &*pipeline->work_;
  links.queue = [work](disk::QueueLimit limit) -> Result<disk::Hold> {
    auto ticket = work->queue(limit == disk::QueueLimit::bypassed ? limits::work::QueueLimit::bypassed
                                                                  : limits::work::QueueLimit::applies);
    if (!ticket) return std::unexpected(std::move(ticket).error());
    return disk::Hold(std::make_shared<limits::work::QueueTicket>(std::move(*ticket)));
  };
  links.reserve = reserve;
  links.registered = [tracker](const transcription::Job& job, const std::filesystem::path& path) {
    latency::measurements::register_job(*tracker, job, path);
  };
  links.mark = mark;
  links.measure = [tracker](const transcription::Job& job, const std::filesystem::path& path) {
    latency::measurements::save_job(*tracker, job, path);
  };
  links.take_preparation = [silence = pipeline->options_.silence](const base::Uuid& recording) {
    return silence->take(recording);
  };
  links.changed = [changes = pipeline->options_.changes] { changes->note_local_change(); };
  pipeline->jobs_ = TRY(disk::FileJobStore::open(data_dir / "jobs",
                                                 {limits.device_max_pending_jobs, limits.max_jobs},
                                                 std::move(links), pipeline->clock_));

  for (auto& job : TRY(pipeline->jobs_->recoverable())) {
    if (!std::holds_alternative<status::Transcribing>(job.status)) continue;
    pipeline->latency_interrupt(job.id);
    auto [id, next, recovery] = interrupted(std::move(job), pipeline->clock_->unix_ms());
    // A repair that cannot be written now is repeated by the worker's first pass.
    (void)pipeline->jobs_->change_status(id, std::move(next), std::move(recovery), disk::Cancel::no);
  }

  pipeline->providers_ = std::move(providers);
  pipeline->modes_dir_ = modes_dir;
  return pipeline;
}

Pipeline::~Pipeline() {
  // A historical batch runner uses the stores and the work account: it stops first.
  if (batches_) batches_->stop_runner();
  // The worker holds no reference to the pipeline, so this never runs on the worker's own thread.
  if (worker_.joinable()) {
    worker_.request_stop();
    worker_.join();
  }
}

void Pipeline::latency_interrupt(const base::Uuid& job_id) {
  latency::measurements::interrupt_job(jobs_->latency_path(), job_id);
}

// ---- worker ----

void Pipeline::start_worker() {
  if (worker_.joinable()) return;
  // `this` outlives the thread: the destructor stops and joins it before any member goes.
  worker_ = base::runtime::LoopThread("transcription worker", [this](std::stop_token stop) {
    base::runtime::guarded("transcription worker", [&] {
      while (!stop.stop_requested()) {
        // A failed pass is tried again after the next wake-up; outcomes survive in
        // unsaved_outcomes. A pass that throws is logged and tried again the same way.
        base::runtime::guarded("transcription worker pass", [&] { (void)run_pending(stop); });
        worker_wake_.wait_until(*clock_, clock_->now() + kWorkerIdleWait, stop);
      }
    });
  });
}

Result<void> Pipeline::run_pending(std::stop_token stop) {
  auto pass = pass_gate_.enter(stop);
  if (!pass) return {};
  std::optional<ApiError> first_error;
  auto note = [&](const ApiError& e) {
    if (!first_error) first_error = e;
  };

  auto copy = unsaved_outcomes_;
  for (auto& [id, outcome] : copy) {
    if (auto written = write_outcome(id, std::move(outcome.first), std::move(outcome.second)); !written)
      note(written.error());
  }

  auto list = jobs_->recoverable();
  if (!list) return std::unexpected(std::move(list).error());
  for (auto& job : *list) {
    if (stop.stop_requested()) break;
    // Its attempt is over; only the write of its outcome is pending.
    if (unsaved_outcomes_.contains(job.id)) continue;
    // One job's failure does not hold up the others.
    if (auto visited = visit(std::move(job), stop); !visited) note(visited.error());
  }
  if (first_error) return std::unexpected(*first_error);
  return {};
}

Result<void> Pipeline::write_outcome(const base::Uuid& id, JobStatus next, RecognitionRecovery recovery) {
  unsaved_outcomes_.insert_or_assign(id, std::make_pair(next, recovery));
  auto written = jobs_->change_status(id, next, recovery, disk::Cancel::no);
  if (!written && !written.error().retryable) {
    // The same write can never succeed (the job vanished, moved on, or its result exceeds the file
    // cap): stop retrying it. A result too large to keep ends the job as failed with that error.
    unsaved_outcomes_.erase(id);
    if (std::holds_alternative<status::Succeeded>(next) && written.error().code == ErrorCode::storage_failed) {
      auto failed = jobs_->change_status(id, status::Failed{written.error()}, recovery, disk::Cancel::no);
      if (failed) after_outcome(*failed);
    }
    return std::unexpected(std::move(written).error());
  }
  if (!written) return std::unexpected(std::move(written).error());
  unsaved_outcomes_.erase(id);
  after_outcome(*written);
  return {};
}

void Pipeline::after_outcome(const Job& job) {
  jobs_->measure(job);
  if (!(job.recovery && job.recovery->canceled)) process_recorded_mode(job.id);
}

Result<void> Pipeline::wait_for_capacity(const Job& job, RecognitionRecovery recovery) {
  if (recovery.waiting_for_capacity) return {};
  recovery.waiting_for_capacity = true;
  TRY(jobs_->change_status(job.id, status::Queued{}, std::move(recovery), disk::Cancel::no));
  return {};
}

Result<void> Pipeline::visit(Job job, std::stop_token stop) {
  if (std::holds_alternative<status::Transcribing>(job.status)) {
    latency_interrupt(job.id);
    auto [id, next, recovery] = interrupted(std::move(job), clock_->unix_ms());
    job = TRY(jobs_->change_status(id, std::move(next), std::move(recovery), disk::Cancel::no));
  }
  if (!std::holds_alternative<status::Queued>(job.status)) return {};

  latency::measurements::ensure_registered(latency(), job, jobs_->latency_path());
  auto recovery = recovery_of(job);
  if (recovery.attempts_started >= kAttemptLimit) {
    auto error = recovery.failures.empty() ? exhausted_error() : recovery.failures.back().error;
    TRY(jobs_->change_status(job.id, status::Failed{std::move(error)}, std::move(recovery), disk::Cancel::no));
    return {};
  }
  if (recovery.next_retry_at_ms && *recovery.next_retry_at_ms > clock_->unix_ms()) return {};

  std::shared_ptr<providers::TranscriptionProvider> provider;
  for (const auto& p : providers_)
    if (p->info().provider == job.request.options.selection.provider) {
      provider = p;
      break;
    }
  if (provider && recovery.attempts_started > 0 && !provider->automatic_retry_ready())
    return wait_for_capacity(job, std::move(recovery));

  std::optional<Result<transcription::Transcript>> outcome;
  bool automatic = false;
  auto audio = recordings_->audio(job.request.recording_id);
  if (!audio) {
    outcome = std::unexpected(audio.error());
  } else if (!provider) {
    outcome = std::unexpected(provider_unavailable_error());
  } else {
    auto permit = work_->try_admit_transcription();
    if (!permit) return wait_for_capacity(job, std::move(recovery));

    latency::measurements::start_attempt(latency(), job, recovery.attempts_started + 1);
    latency::mark(latency().traces, job.request.recording_id, "recognition_started");
    latency::measurements::flush(latency(), job.request.recording_id);
    ++recovery.attempts_started;
    recovery.waiting_for_capacity = false;
    recovery.next_retry_at_ms.reset();
    auto started = TRY(jobs_->change_status(job.id, status::Transcribing{}, recovery, disk::Cancel::no));
    if (started.recovery && started.recovery->canceled) {
      TRY(jobs_->change_status(job.id, status::Failed{disk::canceled_error()}, *started.recovery, disk::Cancel::no));
      return {};
    }
    recovery = recovery_of(started);
    auto result = run_attempt(std::move(*permit), provider, std::move(*audio), job.request.options, stop);
    // Stopped with the pipeline: the job stays transcribing and is repaired at the next opening.
    if (stop.stop_requested()) return {};
    if (!result) {
      outcome = std::unexpected(worker_stopped_error());
    } else {
      outcome = std::move(*result);
      if (!outcome->has_value()) automatic = provider->automatic_retry(outcome->error());
    }
  }

  latency::mark(latency().traces, job.request.recording_id, "recognition_finished");
  const auto now = clock_->unix_ms();
  JobStatus next;
  if (!outcome->has_value()) {
    const auto& error = outcome->error();
    recovery.failures.push_back({recovery.attempts_started, now, error});
    auto delay = retry_delay(recovery.attempts_started);
    if (error.retry_after_ms && *error.retry_after_ms > delay) delay = *error.retry_after_ms;
    if (automatic && recovery.attempts_started < kAttemptLimit && delay <= kMaxAutomaticDelayMs) {
      recovery.next_retry_at_ms = retry_at(now, delay);
      next = status::Queued{};
    } else {
      next = status::Failed{error};
    }
  } else {
    transcription::CleanupResult cleanup = transcription::cleanup_result::Pending{};
    if (std::holds_alternative<transcription::cleanup_policy::Off>(job.request.options.cleanup))
      cleanup = transcription::cleanup_result::Off{};
    // The raw text is stored as the provider gave it: the personal dictionary is applied where a
    // transcript is read for rewriting, showing, delivery or history, so it never applies twice.
    next = status::Succeeded{{std::move(**outcome), std::move(cleanup)}};
  }
  return write_outcome(job.id, std::move(next), std::move(recovery));
}

std::optional<Result<transcription::Transcript>> Pipeline::run_attempt(
    limits::work::WorkPermit permit, std::shared_ptr<providers::TranscriptionProvider> provider,
    providers::SavedAudio audio, transcription::TranscriptionOptions options, std::stop_token stop) {
  // What the provider call ends with; nothing when it threw.
  using Outcome = std::optional<Result<transcription::Transcript>>;
  auto outcome = std::make_shared<base::sync::Channel<Outcome>>(1);
  std::stop_source provider_stop;
  // The provider call runs on the task pool so that a call that hangs or throws cannot stop the
  // worker; at the deadline it is told to stop and its result, if any, is dropped. The pool's own
  // stop (the pipeline going away) stops it too.
  const bool posted = tasks_.post([outcome, provider, audio = std::move(audio), options = std::move(options),
                                   provider_stop](std::stop_token pool_stop) mutable {
    std::stop_callback forward(pool_stop, [&] { provider_stop.request_stop(); });
    Outcome result;
    // A throw is logged here and ends the attempt as "worker stopped unexpectedly".
    base::runtime::guarded("transcription provider",
                           [&] { result = provider->transcribe(audio, options, provider_stop.get_token()); });
    (void)outcome->try_send(std::move(result));
  });

  const auto start = clock_->now();
  const auto deadline = work_timeout_ > std::chrono::duration_cast<std::chrono::seconds>(
                                            base::Clock::Instant::max() - start)
                            ? base::Clock::Instant::max()
                            : start + work_timeout_;
  std::optional<Outcome> done;
  if (posted) done = outcome->recv_until(*clock_, deadline, stop);
  Outcome result;
  if (done) {
    result = std::move(*done);
  } else {
    provider_stop.request_stop();
    if (posted && !stop.stop_requested()) result = Result<transcription::Transcript>(std::unexpected(timeout_error()));
  }
  (void)permit;  // released here, when the attempt ends
  return result;
}

// ---- historical batches ----

Result<batches::BatchService*> Pipeline::batch_service() {
  std::lock_guard g(batches_mutex_);
  if (!batches_) batches_ = TRY(batches::BatchService::open(jobs_->dir(), budget_, clock_, options_.batches));
  return batches_.get();
}

// ---- text modes ----

std::expected<std::shared_ptr<RecordedModes>, ApiError> Pipeline::mode_service() {
  std::lock_guard g(mode_mutex_);
  if (mode_service_) return mode_service_;
  if (!options_.mode_service)
    return std::unexpected(
        transcription::failure(ErrorCode::not_implemented, "Text modes are not available in this build.", Retry::no));
  mode_service_ = TRY(options_.mode_service());
  return mode_service_;
}

void Pipeline::process_recorded_mode(const base::Uuid& job_id) {
  auto job = jobs_->get(job_id);
  if (!job || !std::holds_alternative<status::Succeeded>(job->status)) return;
  if (job->recovery && job->recovery->canceled) return;
  auto modes = mode_service();
  if (!modes) return;
  auto pending = (*modes)->context_pending(job->request.recording_id);
  if (pending && *pending) {
    // The wait for the context happens off the worker, on the task pool; the task holds its own
    // reference to the mode service.
    (void)tasks_.post([modes = *modes, job_id](std::stop_token) { (void)modes->start_recorded(job_id); });
    return;
  }
  // "Live mode could not start; raw transcript retained for explicit processing." The raw
  // transcript stays available; the service's trace events reach no collector.
  (void)(*modes)->start_recorded(job_id);
}

}  // namespace jobs::runtime
