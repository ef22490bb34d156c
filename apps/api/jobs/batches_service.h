// The historical batches of one pipeline: the batch file store in the `batches` folder beside the
// job store, planning, item execution and the one runner that works through a started batch.
//
// Each batch is `<id>.json`; only entries whose extension is exactly `json` are batch files. A
// batch file that cannot be read or parsed is set aside as `<name>.unreadable` and logged, so that
// one damaged file never blocks the listing, the routes, history deletion or clearing (clearing
// removes the set-aside files too).
//
// Locks: `lock_` serialises planning, starts, cancels, deletions and every step of the runner;
// `active_` (taken after `lock_`) holds the id of the batch whose runner is alive. At most one
// runner exists; it is a jthread of the service and never holds `lock_` while an item executes.
// Every operation blocks on disk I/O and may be called from any thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "apps/api/jobs/batches_records.h"
#include "apps/api/limits/storage.h"
#include "apps/api/transcription/error.h"
#include "base/clock.h"
#include "base/json/document.h"
#include "base/runtime/loop_thread.h"
#include "base/sync/notify.h"
#include "base/uuid.h"

namespace jobs::runtime {
class Pipeline;
}

namespace jobs::batches {

using transcription::Result;

inline constexpr std::uint64_t kDocumentLimit = 16'777'216;
inline constexpr std::uint64_t kFolderLimit = 33'554'432;
inline constexpr std::size_t kMaxSources = 32;
inline constexpr std::size_t kMaxRequestBytes = 131'072;
inline constexpr std::size_t kMaxBatches = 128;

inline constexpr const char* kInterrupted =
    "Interrupted; provider outcome may be unknown. Explicit resume may repeat paid work.";

// What a cleanup item asks of the text-mode runs: the profile run over the raw text with the
// planned vocabulary, abandoned when `stop` is requested. Blocking.
using CleanupRun = std::function<Result<std::string>(const cleanup::modes::ModeProfile& profile,
                                                     const std::string& raw_text,
                                                     const transcription::Vocabulary& vocabulary, std::stop_token stop)>;

struct Links {
  // The identity of historical processing (configured custom text models, prompt version). The
  // default is this build's: no custom models, prompt version 4.
  std::function<base::json::Value()> identity;
  // Absent until the text-mode runs exist: cleanup items then fail with a clear sentence.
  CleanupRun cleanup;
};

base::json::Value default_identity();
// The batches' own refusals: "invalid_request", not retryable, no wait.
transcription::ApiError invalid(std::string message);

class BatchService {
 public:
  // The `batches` folder beside `jobs_dir`, created private; batches left running by an ended
  // process are paused and their running items marked interrupted.
  static Result<std::unique_ptr<BatchService>> open(const std::filesystem::path& jobs_dir,
                                                    std::shared_ptr<limits::storage::StorageBudget> budget,
                                                    std::shared_ptr<base::Clock> clock, Links links = {});
  // Stops the runner (its item is dropped, the batch stays "running" on disk, as after a crash).
  ~BatchService();
  BatchService(const BatchService&) = delete;
  BatchService& operator=(const BatchService&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path path(const base::Uuid& id) const;

  Result<Batch> get(const base::Uuid& id);
  // Newest `created_at_ms` first.
  Result<std::vector<Batch>> list();
  Result<void> save(const Batch& batch);
  // The newest stored succeeded version with this fingerprint.
  Result<std::optional<Version>> cached(const std::string& fingerprint);

  // Held by history deletion and storage clearing until they finish; refused while a batch runs.
  Result<std::unique_lock<std::mutex>> begin_deletion();
  Result<void> clear_all();
  Result<void> clear_selected(const std::vector<base::Uuid>& recording_ids);

  Result<Batch> plan(runtime::Pipeline& pipeline, const PlanRequest& request);
  // (raw text, previous text, transcript) of a job or stored version, or the sentence why not.
  struct Resolved {
    transcription::Transcript transcript;
    std::string raw_text;
    std::string previous_text;
  };
  Result<Resolved> source_text(runtime::Pipeline& pipeline, const Source& source);
  // The result of one item of the snapshot; writes nothing. `stop` abandons the work.
  Result<Version> execute(runtime::Pipeline& pipeline, const Batch& batch, std::size_t index, std::stop_token stop);

  // `pipeline` must outlive the service's runner: the pipeline owns the service and stops the
  // runner (through the destructor or `stop_runner`) before its other members go.
  Result<Batch> start(runtime::Pipeline& pipeline, const base::Uuid& id, bool acknowledge_paid);
  Result<Batch> cancel(const base::Uuid& id);
  Result<void> remove(const base::Uuid& id);
  void stop_runner();
  // Blocks until no runner holds the active slot. Any thread but the runner's.
  void wait_idle();

 private:
  BatchService() = default;
  base::json::Value identity() const;
  Result<void> repair();
  void run(runtime::Pipeline& pipeline, base::Uuid id, std::stop_token stop);
  void stopped_with_error(const base::Uuid& id);
  // Sets an unreadable batch file aside; false when even that fails.
  bool set_aside(const std::filesystem::path& file);
  Result<std::vector<std::string>> batch_files();

  std::filesystem::path dir_;
  std::shared_ptr<limits::storage::StorageBudget> budget_;
  std::shared_ptr<base::Clock> clock_;
  Links links_;
  std::mutex lock_;
  std::mutex active_mutex_;
  std::optional<base::Uuid> active_;
  std::condition_variable idle_;
  base::sync::Notify wakeup_;
  base::runtime::LoopThread runner_;
};

}  // namespace jobs::batches
