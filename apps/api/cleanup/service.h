// Job cleanup: a saved job's raw transcript is rewritten by a chosen text model in the background,
// and the outcome is stored in the job's own `cleanup` member next to the untouched transcript.
//
// A start answers at once with the job marked `pending`; the run then ends `succeeded` or `failed`
// (the model's error, a rejected output, a 45 s time limit, or a run that stopped abnormally). At
// most QUILLO_DEVICE_WORK_CONCURRENCY cleanups run at a time, and one job never runs twice at once.
// A `pending` left by an earlier process (it stopped mid-run, or could not store the outcome) is
// turned into `failed` ("interrupted") when the service opens, so no job waits for ever on a run
// that no longer exists.
//
// Threads: each run is a jthread of the service holding an inner jthread for the model request;
// dropping the service stops and joins them all. Every method may be called from any thread.
#pragma once

#include <chrono>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "apps/api/cleanup/interfaces/job_access.h"
#include "apps/api/cleanup/interfaces/text_provider.h"
#include "apps/api/limits/limits.h"
#include "base/clock.h"
#include "base/runtime/loop_thread.h"

namespace cleanup {

inline constexpr std::chrono::seconds kCleanupTimeout{45};
// Attempts at storing a run's outcome, one second apart.
inline constexpr int kPersistAttempts = 3;

// "interrupted", retryable: the cleanup stopped with the process that ran it.
transcription::ApiError interrupted_error();

class CleanupService {
 public:
  struct Options {
    std::shared_ptr<JobAccess> jobs;
    std::shared_ptr<TextProvider> provider;
    std::shared_ptr<base::Clock> clock;
    // Whether a model may be chosen for cleanup.
    std::function<transcription::Result<void>(const transcription::ModelSelection&)> validate;
    // The limits, asked for at every start; none: the defaults.
    std::function<transcription::Result<::limits::Limits>()> limits;
  };

  // Repairs the cleanups left pending (a job that cannot be repaired is logged and left for the
  // next opening); a listing failure is the result. Blocks on disk I/O.
  static transcription::Result<std::shared_ptr<CleanupService>> open(Options options);
  ~CleanupService();
  CleanupService(const CleanupService&) = delete;
  CleanupService& operator=(const CleanupService&) = delete;

  // Checks the model and the job, marks the job pending and starts the run without waiting for it;
  // the job to answer with. A job whose cleanup runs already is answered as it is.
  transcription::Result<transcription::Job> start(const base::Uuid& id, const transcription::ModelSelection& selection);
  // The job's raw transcript after the personal dictionary of its request.
  transcription::Result<std::string> processed(const base::Uuid& id);

  // Blocks until no cleanup runs (a run counts until its outcome was stored or given up).
  void wait_idle();

 private:
  explicit CleanupService(Options options) : options_(std::move(options)) {}
  void run(std::stop_token stop, transcription::Job job, transcription::ModelSelection selection);
  void persist(const transcription::Job& job, transcription::CleanupResult outcome, std::stop_token stop);
  void reap_finished();

  const Options options_;

  // The `running` set; never held across a model request or a wait.
  std::mutex running_mutex_;
  std::condition_variable idle_;
  std::set<base::Uuid> running_;

  struct Run {
    std::shared_ptr<std::atomic<bool>> finished;
    base::runtime::LoopThread thread;
  };
  std::mutex runs_mutex_;
  std::list<Run> runs_;
};

}  // namespace cleanup
