/*
 * Runs cleanups in the background and records their progress in the stored job. `start` stores the
 * job as pending and launches a run; the run hands the model request to a second thread, waits for
 * it up to a deadline, and stores success or failure. `running_` holds the jobs at work and serves
 * the duplicate check, the concurrency limit and `wait_idle`, while `runs_` owns the threads until
 * they are joined. Where both mutexes are needed, `running_mutex_` is taken before `runs_mutex_`.
 */
#include "apps/api/cleanup/service.h"

#include <atomic>
#include <iterator>
#include <list>
#include <optional>
#include <utility>
#include <variant>

#include "apps/api/cleanup/failure/failure.h"
#include "apps/api/cleanup/text/clean.h"
#include "apps/api/limits/errors.h"
#include "apps/api/vocabulary/processing.h"
#include "base/log/log.h"
#include "base/result.h"
#include "base/runtime/firewall.h"

namespace cleanup {
namespace {

using transcription::CleanupResult;
using transcription::ErrorCode;
using transcription::Job;
using transcription::Retry;
namespace cleanup_result = transcription::cleanup_result;
namespace job_status = transcription::job_status;

transcription::ApiError timed_out() {
  return cleanup::failure(ErrorCode::provider_timeout,
                 "Cleanup timed out. The original transcript is available; retry cleanup when ready.", Retry::yes);
}

transcription::ApiError worker_stopped() {
  return cleanup::failure(ErrorCode::provider_failed,
                 "Cleanup worker stopped. The original transcript is available; retry cleanup.", Retry::yes);
}

// The job stored again as succeeded, with only its cleanup changed.
transcription::JobStatus with_cleanup(const job_status::Succeeded& succeeded, CleanupResult cleanup) {
  // Copies the whole success, so the transcript is carried along whatever the cleanup's outcome.
  job_status::Succeeded next = succeeded;
  next.result.cleanup = std::move(cleanup);
  return next;
}

// The outcome of the model request, handed from the inner thread to the run.
struct Inner {
  // Guards the two values below, which the request's thread writes and the run reads.
  std::mutex mutex;
  std::condition_variable_any done;
  // Set however the request ends; true with an empty `result` therefore means that it threw.
  bool finished = false;
  std::optional<transcription::Result<std::string>> result;  // empty when the request threw
};

}  // namespace

transcription::ApiError interrupted_error() {
  return cleanup::failure(ErrorCode::interrupted,
                 "Cleanup was interrupted before it finished. The original transcript is available; retry cleanup.",
                 Retry::yes);
}

transcription::Result<std::shared_ptr<CleanupService>> CleanupService::open(Options options) {
  // No run of this service exists yet, so every pending cleanup on disk belongs to a run that
  // ended with its process (or whose outcome could not be stored): it will never finish.
  for (const auto& job : TRY(options.jobs->all())) {
    const auto* succeeded = std::get_if<job_status::Succeeded>(&job.status);
    if (!succeeded || !std::holds_alternative<cleanup_result::Pending>(succeeded->result.cleanup)) continue;
    // A job that cannot be repaired is only logged, so it does not keep the service from opening;
    // failing to list the jobs does.
    auto repaired = options.jobs->set_status(job.id, with_cleanup(*succeeded, cleanup_result::Failed{interrupted_error()}));
    if (!repaired)
      base::log::warning("Cleanup left pending could not be marked interrupted (job " + job.id.to_string() +
                         "): " + repaired.error().message);
  }
  return std::shared_ptr<CleanupService>(new CleanupService(std::move(options)));
}

CleanupService::~CleanupService() {
  std::list<Run> runs;
  {
    // Takes the runs out under the lock, so that the joins happen without it. They end before this
    // body returns, while the members the threads use still exist.
    std::lock_guard g(runs_mutex_);
    runs.swap(runs_);
  }
  // Every run is told to stop before the first join, so they wind down side by side instead of one
  // after another.
  for (auto& run : runs) run.thread.request_stop();
  // The threads join as `runs` goes.
}

transcription::Result<Job> CleanupService::start(const base::Uuid& id, const transcription::ModelSelection& selection) {
  TRY(options_.validate(selection));
  // Done before `running_mutex_` is taken, so joining old threads does not hold up other runs.
  reap_finished();
  // Held to the end: the duplicate check, the limit, the stored status and the insertion form one
  // step, so two calls cannot both start the same job.
  std::lock_guard g(running_mutex_);
  auto job = TRY(options_.jobs->get(id));
  // A repeated start is no error; it gets the job as stored and launches nothing.
  if (running_.contains(id)) return job;
  const auto* succeeded = std::get_if<job_status::Succeeded>(&job.status);
  if (!succeeded)
    return std::unexpected(cleanup::failure(ErrorCode::invalid_request,
                                   "Cleanup requires a successfully saved original transcript.", Retry::no));
  auto limits = options_.limits ? TRY(options_.limits()) : limits::Limits{};
  // Counts the runs already at work: with a limit of 2, the third job is refused as busy and its
  // stored status stays untouched.
  if (running_.size() >= limits.device_work_concurrency)
    return std::unexpected(limits::busy("Cleanup is busy; retry from the saved transcript."));
  // Stored before the launch, so the run's outcome always comes after it. If storing fails, no run
  // is registered.
  auto pending = TRY(options_.jobs->set_status(id, with_cleanup(*succeeded, cleanup_result::Pending{})));
  running_.insert(id);
  auto finished = std::make_shared<std::atomic<bool>>(false);
  base::runtime::LoopThread thread("cleanup run", [this, finished, pending, selection](std::stop_token stop) {
    // An exception ends here, so the job still leaves `running_` below and does not take up a slot
    // for good.
    base::runtime::guarded("cleanup run", [&] { run(stop, pending, selection); });
    {
      std::lock_guard done(running_mutex_);
      running_.erase(pending.id);
      if (running_.empty()) idle_.notify_all();
    }
    // Set last, after the mutex is released: whoever sees it can join this thread with almost no
    // wait.
    finished->store(true);
  });
  std::lock_guard r(runs_mutex_);
  runs_.push_back({std::move(finished), std::move(thread)});
  return pending;
}

void CleanupService::run(std::stop_token stop, Job job, transcription::ModelSelection selection) {
  const auto& succeeded = std::get<job_status::Succeeded>(job.status);
  // Shared by both threads, so neither depends on the other's stack for it.
  auto inner = std::make_shared<Inner>();
  const auto deadline = options_.clock->now() + kCleanupTimeout;
  CleanupResult outcome;
  {
    // The request gets its own copies of the transcript, vocabulary and selection, and a share in
    // the provider.
    base::runtime::LoopThread request("cleanup request", [inner, provider = options_.provider,
                                                         transcript = succeeded.result.transcript.raw_text,
                                                         vocabulary = job.request.options.vocabulary,
                                                         selection](std::stop_token request_stop) {
      base::runtime::guarded("cleanup request", [&] {
        auto result = text::clean(transcript, vocabulary, selection, *provider, request_stop);
        std::lock_guard g(inner->mutex);
        inner->result = std::move(result);
      });
      // Outside the guarded part, so a request that threw still wakes the run instead of leaving
      // it to wait for the deadline.
      std::lock_guard g(inner->mutex);
      inner->finished = true;
      inner->done.notify_all();
    });
    std::unique_lock lock(inner->mutex);
    // Ends on the first of three events: the request finishing, the deadline passing, or this run
    // being stopped. The cases below tell them apart, and a finished request wins even when a stop
    // came too.
    const bool finished = options_.clock->wait_until(lock, inner->done, deadline, stop, [&] { return inner->finished; });
    if (finished && inner->result && inner->result->has_value())
      outcome = cleanup_result::Succeeded{std::move(**inner->result), selection};
    else if (finished && inner->result)
      outcome = cleanup_result::Failed{std::move(*inner->result).error()};
    else if (finished || stop.stop_requested())
      outcome = cleanup_result::Failed{worker_stopped()};
    else
      outcome = cleanup_result::Failed{timed_out()};
    // The request's thread needs this mutex to report its end, and storing below may take several
    // tries.
    lock.unlock();
    // A request past its limit is abandoned: its stop token tells it to give up, and what it
    // returns afterwards is dropped. Storing the outcome does not wait for it.
    request.request_stop();
    persist(job, std::move(outcome), stop);
    // `request` joins here, once the outcome is stored.
  }
}

void CleanupService::persist(const Job& job, CleanupResult outcome, std::stop_token stop) {
  // Built from the job as it was at the start and reused unchanged for every attempt.
  const auto status = with_cleanup(std::get<job_status::Succeeded>(job.status), std::move(outcome));
  for (int attempt = 1; attempt <= kPersistAttempts; ++attempt) {
    auto stored = options_.jobs->set_status(job.id, status);
    if (stored) return;
    // Waits a second between attempts but not after the last. A wait cut short gives up at once;
    // the job then stays pending in the store until `open` repairs it.
    if (attempt < kPersistAttempts && !options_.clock->sleep_for(std::chrono::seconds(1), stop)) break;
  }
  base::log::error("Cleanup result persistence failed; original transcript retained and explicit retry available");
}

transcription::Result<std::string> CleanupService::processed(const base::Uuid& id) {
  auto job = TRY(options_.jobs->get(id));
  const auto* succeeded = std::get_if<job_status::Succeeded>(&job.status);
  if (!succeeded)
    return std::unexpected(cleanup::failure(ErrorCode::invalid_request,
                                   "Vocabulary processing requires a saved original transcript.", Retry::no));
  // Worked out anew at each call from the raw text and the vocabulary in the job's own request;
  // nothing is stored and no model is asked.
  auto processed =
      TRY(vocabulary::processing::process(succeeded->result.transcript.raw_text, job.request.options.vocabulary));
  return processed.text();
}

void CleanupService::wait_idle() {
  std::unique_lock lock(running_mutex_);
  // A job leaves `running_` only after its run has tried to store the outcome, so that is over
  // when this returns; the threads may still await joining.
  idle_.wait(lock, [&] { return running_.empty(); });
}

void CleanupService::reap_finished() {
  std::list<Run> done;
  {
    std::lock_guard g(runs_mutex_);
    for (auto it = runs_.begin(); it != runs_.end();) {
      // Taken before the splice, which moves the node into `done`; stepping on from `it`
      // afterwards would walk the wrong list.
      auto next = std::next(it);
      if (it->finished->load()) done.splice(done.end(), runs_, it);
      it = next;
    }
  }
  // A finished run's thread is at its end; joining it outside the lock costs nothing.
}

}  // namespace cleanup
