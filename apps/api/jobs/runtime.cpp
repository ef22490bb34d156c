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
  if (pipeline->options_.attempts) pipeline->attempts_ = pipeline->options_.attempts.get();
  if (pipeline->options_.worker) {
    pipeline->worker_ = pipeline->options_.worker;
  } else {
    pipeline->own_worker_ = std::make_shared<base::runtime::Timers>(pipeline->clock_, "transcription worker");
    pipeline->worker_ = pipeline->own_worker_;
  }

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
  // A pass in progress ends at its next step and a running attempt is handed back as stopped; its
  // provider call is told to stop.
  stop_.request_stop();
  // The worker's thread first, since it hands the pool work; then the pool, whose provider calls
  // hand their late outcomes to a worker that now refuses them. Neither holds the pipeline, so this
  // never runs on one of their threads.
  if (own_worker_) own_worker_->join();
  tasks_.join();
}

void Pipeline::latency_interrupt(const base::Uuid& job_id) {
  latency::measurements::interrupt_job(jobs_->latency_path(), job_id);
}

// ---- worker ----

namespace {

// What a provider call ended with; nothing when it threw or never ran.
using Outcome = std::optional<Result<transcription::Transcript>>;

// One provider attempt, settled once by whichever comes first: the call's answer, the time limit,
// or a stop of the pass or the pipeline. Settling releases the work permit (an attempt abandoned at
// its time limit does not hold the next one up), tells a call still running to stop, and hands the
// outcome back. An attempt dropped unsettled (its executors stopped and dropped its tasks) is
// handed back as a call that never ran. Thread-safe.
class Attempt {
 public:
  using HandBack = std::move_only_function<void(Outcome)>;

  Attempt(limits::work::WorkPermit permit, HandBack hand_back)
      : permit_(std::move(permit)), hand_back_(std::move(hand_back)) {}
  ~Attempt() { settle(std::nullopt, true); }
  Attempt(const Attempt&) = delete;
  Attempt& operator=(const Attempt&) = delete;

  // Settles as stopped once `stop` is set (at once when it already is).
  void settle_on(std::stop_token stop) {
    watches_.emplace_back(std::make_unique<Watch>(std::move(stop), [this] { settle(std::nullopt, true); }));
  }
  std::stop_token call_stop() const { return call_stop_.get_token(); }
  void stop_call() { call_stop_.request_stop(); }

  void settle(Outcome outcome, bool stop_call) {
    HandBack hand_back;
    std::optional<limits::work::WorkPermit> permit;
    {
      std::lock_guard g(mutex_);
      if (!hand_back_) return;
      hand_back = std::move(hand_back_);
      hand_back_ = nullptr;
      permit.swap(permit_);
    }
    if (stop_call) call_stop_.request_stop();
    permit.reset();
    hand_back(std::move(outcome));
  }

 private:
  using Watch = std::stop_callback<std::function<void()>>;

  std::mutex mutex_;
  std::optional<limits::work::WorkPermit> permit_;
  HandBack hand_back_;
  std::stop_source call_stop_;
  // Last: unregistered (waiting for a callback running elsewhere) before the rest goes.
  std::vector<std::unique_ptr<Watch>> watches_;
};

}  // namespace

struct Pipeline::Pass {
  std::stop_token stop;
  std::stop_token pipeline_stop;
  PassDone done;
  bool worker = false;  // a pass of the background worker
  std::vector<Job> jobs;
  std::size_t next = 0;
  std::optional<ApiError> first_error;

  bool stopped() const { return stop.stop_requested() || pipeline_stop.stop_requested(); }
  void note(const ApiError& e) {
    if (!first_error) first_error = e;
  }
};

void Pipeline::start_worker() {
  if (worker_started_.exchange(true)) return;
  request_worker_pass();
}

void Pipeline::wake() {
  if (worker_started_.load()) request_worker_pass();
}

void Pipeline::request_worker_pass() {
  // Wake-ups before a queued worker pass starts fold into it; one during a pass queues the next.
  if (worker_requested_.exchange(true)) return;
  auto pass = std::make_shared<Pass>();
  pass->stop = stop_.get_token();
  pass->pipeline_stop = stop_.get_token();
  pass->worker = true;
  // A failed pass is tried again at the next wake-up; its outcomes survive in unsaved_outcomes_.
  pass->done = [this](Result<void>) {
    const auto generation = worker_passes_;
    (void)worker_->post_at(clock_->now() + kWorkerIdleWait, [this, generation](std::stop_token) {
      if (generation == worker_passes_) request_worker_pass();
    });
  };
  (void)worker_->post([this, pass = std::move(pass)](std::stop_token) mutable {
    passes_.push_back(std::move(pass));
    start_next_pass();
  });
}

void Pipeline::request_pass(std::stop_token stop, PassDone done) {
  auto pass = std::make_shared<Pass>();
  pass->stop = std::move(stop);
  pass->pipeline_stop = stop_.get_token();
  pass->done = std::move(done);
  (void)worker_->post([this, pass = std::move(pass)](std::stop_token) mutable {
    passes_.push_back(std::move(pass));
    start_next_pass();
  });
}

Result<void> Pipeline::run_pending(std::stop_token stop) {
  PZ_CHECK(!worker_->runs_tasks_on_current_thread(), "a pass waited for on the worker's own executor");
  using Reply = base::sync::Channel<Result<void>>;
  // Closed when the pass's `done` goes, called or not, so the wait never outlasts the pass.
  struct CloseOnDrop {
    void operator()(Reply* reply) const { reply->close(); }
  };
  auto reply = std::make_shared<Reply>(1);
  std::unique_ptr<Reply, CloseOnDrop> closer(reply.get());
  request_pass(stop, [reply, closer = std::move(closer)](Result<void> result) mutable {
    (void)reply->try_send(std::move(result));
  });
  auto result = reply->recv(stop);
  if (result) return std::move(*result);
  if (stop.stop_requested()) return {};
  return std::unexpected(worker_stopped_error());  // the worker stopped before the pass ended
}

void Pipeline::start_next_pass() {
  if (pass_running_ || passes_.empty()) return;
  auto pass = std::move(passes_.front());
  passes_.pop_front();
  pass_running_ = true;
  if (pass->worker) {
    worker_requested_ = false;
    ++worker_passes_;
  }
  // Stopped while it waited its turn: nothing done.
  if (pass->stopped()) return end_pass(pass, {});
  run_pass(pass);
}

void Pipeline::run_pass(const std::shared_ptr<Pass>& pass) {
  std::optional<Result<std::vector<Job>>> list;
  // A pass that throws is logged and ends with an error; the next pass tries again.
  const bool returned = base::runtime::guarded("transcription worker pass", [&] {
    auto copy = unsaved_outcomes_;
    for (auto& [id, outcome] : copy) {
      if (auto written = write_outcome(id, std::move(outcome.first), std::move(outcome.second)); !written)
        pass->note(written.error());
    }
    list = jobs_->recoverable();
  });
  if (!returned) return end_pass(pass, std::unexpected(worker_stopped_error()));
  if (!*list) return end_pass(pass, std::unexpected(std::move(*list).error()));
  pass->jobs = std::move(**list);
  step(pass);
}

void Pipeline::step(const std::shared_ptr<Pass>& pass) {
  while (pass->next < pass->jobs.size()) {
    if (pass->stopped()) break;
    auto& job = pass->jobs[pass->next++];
    // Its attempt is over; only the write of its outcome is pending.
    if (unsaved_outcomes_.contains(job.id)) continue;
    Result<bool> visited = false;
    if (!base::runtime::guarded("transcription worker pass", [&] { visited = visit(pass, std::move(job)); }))
      return end_pass(pass, std::unexpected(worker_stopped_error()));
    // One job's failure does not hold up the others.
    if (!visited) pass->note(visited.error());
    else if (*visited) return;  // the attempt's outcome resumes the pass
  }
  if (pass->first_error) return end_pass(pass, std::unexpected(*pass->first_error));
  end_pass(pass, {});
}

void Pipeline::end_pass(const std::shared_ptr<Pass>& pass, Result<void> result) {
  pass_running_ = false;
  if (auto done = std::exchange(pass->done, nullptr))
    base::runtime::guarded("transcription worker pass", [&] { done(std::move(result)); });
  // The next pass as a task of its own, so a queue of passes does not deepen this stack.
  if (!passes_.empty()) (void)worker_->post([this](std::stop_token) { start_next_pass(); });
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

std::shared_ptr<providers::TranscriptionProvider> Pipeline::provider_for(const Job& job) const {
  for (const auto& p : providers_)
    if (p->info().provider == job.request.options.selection.provider) return p;
  return nullptr;
}

Result<bool> Pipeline::visit(const std::shared_ptr<Pass>& pass, Job job) {
  if (std::holds_alternative<status::Transcribing>(job.status)) {
    latency_interrupt(job.id);
    auto [id, next, recovery] = interrupted(std::move(job), clock_->unix_ms());
    job = TRY(jobs_->change_status(id, std::move(next), std::move(recovery), disk::Cancel::no));
  }
  if (!std::holds_alternative<status::Queued>(job.status)) return false;

  latency::measurements::ensure_registered(latency(), job, jobs_->latency_path());
  auto recovery = recovery_of(job);
  if (recovery.attempts_started >= kAttemptLimit) {
    auto error = recovery.failures.empty() ? exhausted_error() : recovery.failures.back().error;
    TRY(jobs_->change_status(job.id, status::Failed{std::move(error)}, std::move(recovery), disk::Cancel::no));
    return false;
  }
  if (recovery.next_retry_at_ms && *recovery.next_retry_at_ms > clock_->unix_ms()) return false;

  auto provider = provider_for(job);
  if (provider && recovery.attempts_started > 0 && !provider->automatic_retry_ready()) {
    TRY(wait_for_capacity(job, std::move(recovery)));
    return false;
  }

  auto audio = recordings_->audio(job.request.recording_id);
  if (!audio) {
    TRY(conclude(job, std::move(recovery), std::unexpected(audio.error()), false));
    return false;
  }
  if (!provider) {
    TRY(conclude(job, std::move(recovery), std::unexpected(provider_unavailable_error()), false));
    return false;
  }
  auto permit = work_->try_admit_transcription();
  if (!permit) {
    TRY(wait_for_capacity(job, std::move(recovery)));
    return false;
  }

  latency::measurements::start_attempt(latency(), job, recovery.attempts_started + 1);
  latency::mark(latency().traces, job.request.recording_id, "recognition_started");
  latency::measurements::flush(latency(), job.request.recording_id);
  ++recovery.attempts_started;
  recovery.waiting_for_capacity = false;
  recovery.next_retry_at_ms.reset();
  auto started = TRY(jobs_->change_status(job.id, status::Transcribing{}, recovery, disk::Cancel::no));
  if (started.recovery && started.recovery->canceled) {
    TRY(jobs_->change_status(job.id, status::Failed{disk::canceled_error()}, *started.recovery, disk::Cancel::no));
    return false;
  }
  recovery = recovery_of(started);
  start_attempt(pass, std::move(job), std::move(recovery), std::move(*permit), std::move(provider),
                std::move(*audio));
  return true;
}

void Pipeline::start_attempt(const std::shared_ptr<Pass>& pass, Job job, RecognitionRecovery recovery,
                             limits::work::WorkPermit permit,
                             std::shared_ptr<providers::TranscriptionProvider> provider, providers::SavedAudio audio) {
  auto options = job.request.options;
  // The outcome goes back to the worker's executor as a task of its own, which resumes the pass.
  // The hand-back holds the executor itself, so one coming after the pipeline has gone finds it
  // refusing; it holds no provider, so a dropped pipeline leaves none behind.
  auto hand_back = [this, worker = worker_, pass, job = std::move(job),
                    recovery = std::move(recovery)](Outcome outcome) mutable {
    (void)worker->post([this, pass = std::move(pass), job = std::move(job), recovery = std::move(recovery),
                        outcome = std::move(outcome)](std::stop_token) mutable {
      resume(pass, std::move(job), std::move(recovery), std::move(outcome));
    });
  };
  auto attempt = std::make_shared<Attempt>(std::move(permit), std::move(hand_back));

  const auto start = clock_->now();
  const auto deadline = work_timeout_ > std::chrono::duration_cast<std::chrono::seconds>(
                                            base::Clock::Instant::max() - start)
                            ? base::Clock::Instant::max()
                            : start + work_timeout_;
  if (!worker_->post_at(deadline, [attempt](std::stop_token) {
        attempt->settle(Result<transcription::Transcript>(std::unexpected(timeout_error())), true);
      }))
    attempt->settle(std::nullopt, true);

  // The provider call runs on the attempts' executor so that a call that hangs or throws cannot
  // stop the worker; at the time limit it is told to stop and its result, if any, is dropped. The
  // executor's own stop (the pipeline going away) stops it too.
  const bool posted = attempts_->post([attempt, provider = std::move(provider), audio = std::move(audio),
                                       options = std::move(options)](std::stop_token runner_stop) mutable {
    std::stop_callback forward(runner_stop, [&] { attempt->stop_call(); });
    Outcome result;
    // A throw is logged here and ends the attempt as "worker stopped unexpectedly".
    base::runtime::guarded("transcription provider",
                           [&] { result = provider->transcribe(audio, options, attempt->call_stop()); });
    attempt->settle(std::move(result), false);
  });
  if (!posted) attempt->settle(std::nullopt, true);
  attempt->settle_on(pass->stop);
  attempt->settle_on(pass->pipeline_stop);
}

void Pipeline::resume(const std::shared_ptr<Pass>& pass, Job job, RecognitionRecovery recovery, Outcome result) {
  const bool returned = base::runtime::guarded("transcription worker pass", [&] {
    // Stopped with the pipeline: the job stays transcribing and is repaired at the next opening.
    if (pass->stopped()) return;
    Result<transcription::Transcript> outcome = std::unexpected(worker_stopped_error());
    bool automatic = false;
    if (result) {
      outcome = std::move(*result);
      if (!outcome.has_value()) {
        auto provider = provider_for(job);
        automatic = provider && provider->automatic_retry(outcome.error());
      }
    }
    if (auto concluded = conclude(job, std::move(recovery), std::move(outcome), automatic); !concluded)
      pass->note(concluded.error());
  });
  if (!returned) return end_pass(pass, std::unexpected(worker_stopped_error()));
  step(pass);
}

Result<void> Pipeline::conclude(const Job& job, RecognitionRecovery recovery,
                                Result<transcription::Transcript> outcome, bool automatic) {
  latency::mark(latency().traces, job.request.recording_id, "recognition_finished");
  const auto now = clock_->unix_ms();
  JobStatus next;
  if (!outcome.has_value()) {
    const auto& error = outcome.error();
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
    next = status::Succeeded{{std::move(*outcome), std::move(cleanup)}};
  }
  return write_outcome(job.id, std::move(next), std::move(recovery));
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
  mode_service_ = TRY(options_.mode_service(*this));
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
