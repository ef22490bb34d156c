// The managed local runtime: the catalogue of local models, the registry of verified weights and
// the transient states of verifications, the maintenance lock that keeps model changes apart from
// inference, downloads and recordings, and the execution backend. Shared by reference counting;
// every operation may be called from any thread.
//
// Locks, always taken in this order: the maintenance lock (only ever tried, never awaited), then
// the registry lock (orders rewrites of `models.json`), then the state lock (short sections that
// never wait; the only file-system calls under it are metadata reads).
//
// The speech worker: a reconcile loop (its own thread, when asked for at opening) keeps at most one
// worker process running for the desired model; each start runs as a task on the runtime's worker
// thread, which holds the process lock for the worker's whole life. The maintenance or process
// lock is always taken before the state lock.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "apps/api/local_stt/catalog/model.h"
#include "apps/api/local_stt/managed/auth.h"
#include "apps/api/local_stt/managed/download.h"
#include "apps/api/local_stt/managed/execution.h"
#include "apps/api/local_stt/managed/registry.h"
#include "apps/api/local_stt/managed/weights_state.h"
#include "apps/api/local_stt/managed/worker_state.h"
#include "apps/api/transcription/error.h"
#include "base/clock.h"
#include "base/http/client.h"
#include "base/runtime/loop_thread.h"
#include "base/runtime/thread_pool.h"
#include "base/sync/notify.h"
#include "base/sync/try_shared_lock.h"
#include "base/sync/watch.h"

namespace local_stt::managed {

struct RuntimeLayout {
  std::filesystem::path models_dir;  // weights files; the worker's working folder
  std::filesystem::path state_dir;   // models.json, execution.json, the folder "worker"
  std::optional<std::filesystem::path> runtime_dir;
  std::optional<std::filesystem::path> ffmpeg_path;
  std::chrono::seconds startup_timeout{180};
};

// The models folder `root`/models and the state folder `root`/state, nothing packaged; for tests
// and tools that keep a runtime in one folder.
RuntimeLayout layout_in(const std::filesystem::path& root);

// Makes `dir` private and removes the start-up log older versions left in it. Blocking.
transcription::Result<void> clear_legacy_diagnostics(const std::filesystem::path& dir);

class ManagedRuntime;

struct RuntimeOptions {
  // Required (a missing clock fails a check at opening): the runtime's waits and time stamps.
  std::shared_ptr<base::Clock> clock;
  // Test seam: replaces the worker stop of verifications and imports.
  std::function<transcription::Result<void>()> stop_worker = {};
  // Runs the reconcile loop on a thread of the runtime's own. Without it no worker is ever
  // started by itself (tools and tests that only handle weights).
  bool reconcile_loop = false;
};

namespace execution {

// An exclusive hold on the maintenance lock; the only way to change the desired model. Dropping it
// releases the lock.
class Maintenance {
 public:
  Maintenance(Maintenance&&) noexcept = default;
  Maintenance& operator=(Maintenance&& other) noexcept;
  // Releases the lock and wakes the reconcile loop: a pass that found the lock held was skipped,
  // and would otherwise wait for the loop's 2-second timer.
  ~Maintenance();
  // Makes `model` (nothing: no local model) the desired one. An id outside the catalogue is
  // refused and changes nothing. Wakes the runtime's loop even when nothing changed.
  transcription::Result<void> select(const std::optional<std::string>& model);

 private:
  friend class local_stt::managed::ManagedRuntime;
  Maintenance(ManagedRuntime& runtime, std::unique_lock<base::sync::TrySharedLock> lock)
      : runtime_(&runtime), lock_(std::move(lock)) {}
  void release();
  ManagedRuntime* runtime_;
  std::unique_lock<base::sync::TrySharedLock> lock_;
};

// Held by the desktop for a whole recording, so no model is changed, imported or deleted meanwhile.
class CapturePin {
 public:
  explicit CapturePin(std::shared_ptr<ManagedRuntime> runtime);
  ~CapturePin();
  CapturePin(const CapturePin&) = delete;
  CapturePin& operator=(const CapturePin&) = delete;

 private:
  std::shared_ptr<ManagedRuntime> runtime_;
};

// The refusal while the maintenance lock is held: `idempotency_conflict`, retryable.
transcription::ApiError busy();

}  // namespace execution

class ManagedRuntime {
 public:
  using Options = RuntimeOptions;

  // The endpoint of the ready worker for the desired model.
  struct Loaded {
    std::string model;
    std::filesystem::path weights_path;
    std::string token;
    std::string instance;
    std::uint16_t port = 0;
  };

  // Makes the models and state folders private, loads the registry (never failing on it) and reads
  // the execution backend (failing on a damaged `execution.json`). Blocking.
  static transcription::Result<std::shared_ptr<ManagedRuntime>> open_with_catalog(
      RuntimeLayout layout, std::vector<catalog::ModelSpec> catalog, Options options);
  ~ManagedRuntime();
  ManagedRuntime(const ManagedRuntime&) = delete;
  ManagedRuntime& operator=(const ManagedRuntime&) = delete;

  const catalog::ModelSpec* catalogue_entry(std::string_view id) const;
  // The runtime's models in catalogue order.
  const std::vector<catalog::ModelSpec>& models() const { return catalog_; }
  std::optional<std::string> desired() const;
  // The audio converter of the packaged runtime, when one is configured.
  const std::optional<std::filesystem::path>& ffmpeg_path() const { return layout_.ffmpeg_path; }

  // ---- weights ----
  WeightsState weights(std::string_view id) const;
  // The registry entry, unless a download, verification or failure is in progress for the id.
  std::optional<InstalledWeights> installed(std::string_view id) const;
  std::filesystem::path weights_path(const catalog::ModelSpec& model_spec) const;
  std::filesystem::path partial_path(const catalog::ModelSpec& model_spec) const;
  // The size of a non-empty regular partial file; nothing otherwise.
  std::optional<std::uint64_t> resumable_bytes(const catalog::ModelSpec& model_spec) const;
  void set_transient(std::string_view id, std::optional<WeightsState> state);
  bool generation_is(std::uint64_t generation) const;

  // Checks the weights file again: starts a verification task and returns at once; the outcome
  // shows as the weights state. A model already downloading or verifying is left alone.
  transcription::Result<void> verify(std::string_view id);
  // Hashes the weights file and records the outcome. A size or digest mismatch deletes the file; a
  // file that cannot be read is reported as "weights_unreadable" and kept, since a read error says
  // nothing about its content. Blocking.
  void verify_file(const catalog::ModelSpec& model_spec, std::string_view origin);
  // Copies a user's file in as the model's weights when its size and digest match. Blocking.
  transcription::Result<void> import_file(std::string_view id, const std::filesystem::path& source);
  // Blocks until every verification task started so far has ended.
  void wait_tasks();

  // ---- downloads ----
  // Starts downloading the model's weights in the background and returns at once; the outcome
  // shows as the weights state. Installed weights, or a download or verification already running,
  // leave it alone; a weights file already present is verified instead. Refused while a model
  // change holds the maintenance lock. Never blocks on the network; any thread.
  transcription::Result<void> download(std::string_view id);
  // Cancels the model's running download, if any; the partial file stays for a later resume.
  transcription::Result<void> cancel_download(std::string_view id);
  // Blocks until every download task started so far has ended.
  void wait_downloads();
  // How long a download may go without a byte before it fails "download_stalled" (60 seconds);
  // for downloads started afterwards.
  void set_download_stall(std::chrono::milliseconds stall) { downloads_->set_stall(stall); }

  // ---- setup actions ----
  // Stops the worker, removes the model from `models.json`, then deletes its weights and partial
  // files. Refused while recording or while anything holds the maintenance lock. Blocking.
  transcription::Result<void> delete_model(std::string_view id);
  // Writes `execution.json` and makes the choice the one in force, with a fresh restart budget.
  // Refused like delete_model. Blocking.
  transcription::Result<void> save_backend(execution::ExecutionBackend backend);

  // ---- maintenance ----
  transcription::Result<execution::Maintenance> maintenance();
  // The recording refusal of `maintenance`, without touching the lock.
  transcription::Result<void> guard_recording() const;
  // A shared hold on the maintenance lock, tried without waiting, for work the models must not
  // change under (a local text request): the busy refusal while maintenance holds it.
  transcription::Result<std::shared_lock<base::sync::TrySharedLock>> share_maintenance();
  transcription::Result<void> select(const std::optional<std::string>& model);

  // ---- execution backend ----
  execution::ExecutionView execution() const;
  std::optional<execution::WorkerChoice> worker_choice() const;
  std::optional<std::filesystem::path> cpu_dir(const std::optional<std::string>& model) const;
  std::optional<std::filesystem::path> gpu_dir(const std::optional<std::string>& model) const;

  // Signalled on every change of weights or selection; wakes whoever keeps the worker in step.
  base::sync::Notify& changed() { return changed_; }

  // ---- worker ----
  WorkerState worker() const;
  // The published worker state with a version that counts its changes, for whoever follows it
  // (the setup view, the panel, tests).
  const base::sync::Watch<WorkerState>& worker_watch() const { return worker_watch_; }
  // Replaces the published worker state and signals `changed`.
  void set_worker(WorkerState state);
  // Nothing unless the worker is ready, was started for the latest change and serves the desired
  // model.
  std::optional<Loaded> loaded() const;
  // Selects `model` and starts over: failure count and fallback reason cleared, a failed worker
  // made idle. Refused as `maintenance` refuses.
  transcription::Result<void> retry(const std::optional<std::string>& model);
  // Why no worker can run for the desired model: "runtime_not_packaged", a missing runtime for the
  // requested backend, or "ffmpeg_missing"; nothing when one can.
  std::optional<std::string> runtime_problem() const;
  // Adds a diagnostic code to the runtime log (at most 64, no two equal).
  void push_log(std::string_view code);
  std::vector<std::string> log() const;
  // One pass of the reconcile loop: starts, stops or restarts the worker so it follows the desired
  // model. Does nothing while the maintenance lock is held. Blocks up to a worker stop (10 s).
  void reconcile();
  // Stops the current worker and waits for its end at most 10 seconds; the busy refusal when it
  // did not end (the state is then left `stopping`). Blocks.
  transcription::Result<void> stop_worker();
  // Waits at most 10 seconds until no worker process is left; the busy refusal otherwise. Blocks.
  transcription::Result<void> wait_stopped();
  // An inference on the ready GPU worker failed: with the automatic backend and a CPU build, the
  // model moves to the CPU.
  void inference_failed();

 private:
  friend class execution::Maintenance;
  friend class execution::CapturePin;
  ManagedRuntime(RuntimeLayout layout, std::vector<catalog::ModelSpec> catalog, Options options, Installed registry,
                 execution::ExecutionBackend backend);

  struct Inner {
    std::deque<std::string> log;
    std::optional<std::string> desired;
    std::optional<auth::WorkerAuth> auth;
    std::optional<std::string> fallback_reason;
    WorkerState worker;
    Installed registry;
    std::map<std::string, WeightsState, std::less<>> transient;
    std::uint64_t generation = 0;
    std::uint64_t started_generation = 0;
    // Requesting stop on it ends the ready worker.
    std::shared_ptr<std::stop_source> stop_signal;
    std::uint32_t restarts = 0;
    execution::ExecutionBackend backend = execution::ExecutionBackend::automatic;
  };

  transcription::Result<void> stop_worker_for_weights();
  // Replaces the worker state; the state lock is held.
  void publish_locked(WorkerState state);
  // The worker task for `model` started for `generation` (in worker.cpp).
  void start_worker(const std::string& model, std::uint64_t generation, std::stop_token stop);
  void fail_worker(const std::string& model, std::string_view code, std::uint64_t generation);
  std::optional<std::string> runtime_problem_locked() const;
  void fail(const catalog::ModelSpec& model_spec, std::string code, std::optional<std::uint64_t> resumable);
  void finish_task();

  const RuntimeLayout layout_;
  const std::vector<catalog::ModelSpec> catalog_;
  const Options options_;
  std::shared_ptr<base::Clock> clock_;
  base::sync::Notify changed_;
  base::sync::TrySharedLock maintenance_lock_;
  std::mutex registry_lock_;
  mutable std::mutex state_lock_;
  Inner inner_;
  base::sync::Watch<WorkerState> worker_watch_{worker::Idle{}};
  std::atomic<std::uint64_t> captures_{0};

  std::shared_ptr<base::http::Client> worker_client_;
  // Held by a worker task for its worker's whole life.
  std::timed_mutex process_lock_;

  std::mutex tasks_mutex_;
  std::condition_variable tasks_done_;
  std::uint64_t running_tasks_ = 0;
  // Last, so they are destroyed first, in this order: the loop (it posts worker tasks), the
  // downloads (each may end in a verification), the verification tasks (they may stop the worker),
  // then the worker tasks, which kill their worker when stopped. Each joins its threads, which use
  // everything above.
  base::runtime::ThreadPool workers_;
  base::runtime::ThreadPool tasks_;
  std::unique_ptr<Downloads> downloads_ = std::make_unique<Downloads>();
  base::runtime::LoopThread loop_;
};

}  // namespace local_stt::managed
