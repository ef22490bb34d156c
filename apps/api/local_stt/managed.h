// The managed local runtime: the catalogue of local models, the registry of verified weights and
// the transient states of verifications, the maintenance lock that keeps model changes apart from
// inference, downloads and recordings, and the execution backend. Shared by reference counting;
// every operation may be called from any thread.
//
// Locks, always taken in this order: the maintenance lock (only ever tried, never awaited), then
// the registry lock (orders rewrites of `models.json`), then the state lock (short sections that
// never wait; the only file-system calls under it are metadata reads).
//
// The speech worker itself is started elsewhere; until it is, stopping it before a verification or
// an import goes through `Options::stop_worker`.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "apps/api/local_stt/catalog.h"
#include "apps/api/local_stt/managed/download.h"
#include "apps/api/local_stt/managed/execution.h"
#include "apps/api/local_stt/managed/registry.h"
#include "apps/api/local_stt/managed/weights_state.h"
#include "apps/api/transcription/error.h"
#include "base/clock.h"
#include "base/runtime/thread_pool.h"
#include "base/sync/notify.h"
#include "base/sync/try_shared_lock.h"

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

class ManagedRuntime;

namespace execution {

// An exclusive hold on the maintenance lock; the only way to change the desired model. Dropping it
// releases the lock.
class Maintenance {
 public:
  Maintenance(Maintenance&&) noexcept = default;
  Maintenance& operator=(Maintenance&&) noexcept = default;
  // Makes `model` (nothing: no local model) the desired one. An id outside the catalogue is
  // refused and changes nothing. Wakes the runtime's loop even when nothing changed.
  transcription::Result<void> select(const std::optional<std::string>& model);

 private:
  friend class local_stt::managed::ManagedRuntime;
  Maintenance(ManagedRuntime& runtime, std::unique_lock<base::sync::TrySharedLock> lock)
      : runtime_(&runtime), lock_(std::move(lock)) {}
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
  struct Options {
    std::shared_ptr<base::Clock> clock;  // the system clock when absent
    // Stops the speech worker and waits for its end; the busy refusal when it does not end in
    // time. Absent: there is no worker to stop.
    std::function<transcription::Result<void>()> stop_worker;
  };

  // Makes the models and state folders private, loads the registry (never failing on it) and reads
  // the execution backend (failing on a damaged `execution.json`). Blocking.
  static transcription::Result<std::shared_ptr<ManagedRuntime>> open_with_catalog(
      RuntimeLayout layout, std::vector<catalog::ModelSpec> catalog, Options options = {});
  ~ManagedRuntime();
  ManagedRuntime(const ManagedRuntime&) = delete;
  ManagedRuntime& operator=(const ManagedRuntime&) = delete;

  const catalog::ModelSpec* catalogue_entry(std::string_view id) const;
  // The runtime's models in catalogue order.
  const std::vector<catalog::ModelSpec>& models() const { return catalog_; }
  std::optional<std::string> desired() const;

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
  transcription::Result<void> select(const std::optional<std::string>& model);

  // ---- execution backend ----
  execution::ExecutionView execution() const;
  std::optional<execution::WorkerChoice> worker_choice() const;
  std::optional<std::filesystem::path> cpu_dir(const std::optional<std::string>& model) const;
  std::optional<std::filesystem::path> gpu_dir(const std::optional<std::string>& model) const;

  // Signalled on every change of weights or selection; wakes whoever keeps the worker in step.
  base::sync::Notify& changed() { return changed_; }

 private:
  friend class execution::Maintenance;
  friend class execution::CapturePin;
  ManagedRuntime(RuntimeLayout layout, std::vector<catalog::ModelSpec> catalog, Options options, Installed registry,
                 execution::ExecutionBackend backend);

  struct Inner {
    std::optional<std::string> desired;
    std::optional<std::string> fallback_reason;
    Installed registry;
    std::map<std::string, WeightsState, std::less<>> transient;
    std::uint64_t generation = 0;
    std::uint32_t restarts = 0;
    execution::ExecutionBackend backend = execution::ExecutionBackend::automatic;
  };

  transcription::Result<void> stop_worker();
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
  std::atomic<std::uint64_t> captures_{0};

  std::mutex tasks_mutex_;
  std::condition_variable tasks_done_;
  std::uint64_t running_tasks_ = 0;
  // Late, so it is destroyed early: its destructor joins the tasks, which use everything above.
  base::runtime::ThreadPool tasks_;
  // After the verification pool, so destroyed before it: a download ends in a verification.
  std::unique_ptr<Downloads> downloads_ = std::make_unique<Downloads>();
};

}  // namespace local_stt::managed
