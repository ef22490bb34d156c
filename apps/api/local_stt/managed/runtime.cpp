/*
 * Keeps the state behind a local speech worker and steers that worker towards the desired model.
 * Callers change the selection through a Maintenance guard, which bumps a generation number under
 * the state lock and signals the reconcile loop. Each pass takes the maintenance lock, compares
 * the published worker state with the selection, and stops the worker, reports what is missing, or
 * posts a start task. Model weights are answered from two maps, where a transient state hides the
 * registry entry of the same id. The maintenance lock is only tried, so a conflicting caller gets
 * a refusal instead of waiting.
 */
#include "apps/api/local_stt/managed/runtime.h"

#include <algorithm>

#include "apps/api/helper_security/storage.h"
#include "apps/api/local_stt/managed/engine.h"
#include "apps/api/local_stt/managed/errors.h"
#include "base/check.h"
#include "base/fs/entry.h"
#include "base/fs/status.h"
#include "base/log/log.h"
#include "base/result.h"

namespace local_stt::managed {

using transcription::ApiError;
using transcription::Result;

namespace {

ApiError recording_refusal() { return invalid("Finish recording before changing, importing or deleting models."); }

// Makes the folder private; the cause is logged and the answer is the storage error.
Result<void> protect(const std::filesystem::path& dir) {
  auto done = helper_security::storage::protect_private_dir(dir);
  if (!done.has_value()) {
    base::fs::log_cause("opening the local model runtime", done.error());
    return std::unexpected(storage());
  }
  return {};
}

}  // namespace

// The worker's old start-up log is no longer written; a copy left by an earlier version goes.
Result<void> clear_legacy_diagnostics(const std::filesystem::path& dir) {
  TRY(protect(dir));
  auto removed = base::fs::remove_file(dir / "startup.log");
  // ENOENT counts as success, so a folder that never had the log, or was cleared before, passes.
  if (!removed.has_value() && removed.error().code != ENOENT) {
    base::fs::log_cause("clearing old worker diagnostics", removed.error());
    return std::unexpected(storage());
  }
  return {};
}

// Leaves `runtime_dir` and `ffmpeg_path` unset, so a runtime opened on this layout reports
// "runtime_not_packaged" and its reconcile passes never start a worker.
RuntimeLayout layout_in(const std::filesystem::path& root) {
  RuntimeLayout layout;
  layout.models_dir = root / "models";
  layout.state_dir = root / "state";
  return layout;
}

namespace execution {

ApiError busy() {
  return transcription::failure(transcription::ErrorCode::idempotency_conflict,
                                "Wait for active inference, downloads or verification to finish before changing "
                                "models. Cancel a download first if you want to delete it.",
                                transcription::Retry::yes);
}

Result<void> Maintenance::select(const std::optional<std::string>& model) {
  if (model.has_value() && runtime_->catalogue_entry(*model) == nullptr) return std::unexpected(unknown_model());
  {
    std::lock_guard lock(runtime_->state_lock_);
    auto& inner = runtime_->inner_;
    // Selecting the model already desired keeps the generation, so a ready worker is not restarted
    // and its failure count stays. A real change, say from generation 4 to 5, makes the worker
    // started for 4 out of date.
    if (inner.desired != model) {
      inner.desired = model;
      inner.fallback_reason.reset();
      inner.restarts = 0;
      ++inner.generation;
    }
  }
  runtime_->changed_.notify();
  return {};
}

Maintenance& Maintenance::operator=(Maintenance&& other) noexcept {
  if (this != &other) {
    // The old hold goes first, while `runtime_` still names the runtime whose loop must be woken.
    // Without the self-check above, assigning a guard to itself would drop its own lock.
    release();
    runtime_ = other.runtime_;
    lock_ = std::move(other.lock_);
  }
  return *this;
}

Maintenance::~Maintenance() { release(); }

void Maintenance::release() {
  // A moved-from guard owns nothing and must neither unlock nor signal. For a real hold the unlock
  // comes before the signal, so the pass it wakes can take the lock.
  if (!lock_.owns_lock()) return;
  lock_.unlock();
  runtime_->changed_.notify();
}

// `runtime` must not be null, since the count lives in it; the shared pointer keeps it alive until
// the pin is gone. Pins add up: with two held, dropping one leaves the count at 1 and maintenance
// stays refused.
CapturePin::CapturePin(std::shared_ptr<ManagedRuntime> runtime) : runtime_(std::move(runtime)) {
  runtime_->captures_.fetch_add(1, std::memory_order_acq_rel);
}

CapturePin::~CapturePin() { runtime_->captures_.fetch_sub(1, std::memory_order_acq_rel); }

}  // namespace execution

// The order matters: the folders are made private before anything is read from them, and the
// registry and backend are read before `layout` and `catalog` are moved into the runtime. A
// failure in these steps returns before a runtime or a thread exists.
Result<std::shared_ptr<ManagedRuntime>> ManagedRuntime::open_with_catalog(RuntimeLayout layout,
                                                                          std::vector<catalog::ModelSpec> catalog,
                                                                          Options options) {
  TRY(protect(layout.models_dir));
  TRY(protect(layout.state_dir));
  TRY(clear_legacy_diagnostics(layout.state_dir / "worker"));
  auto registry = load_registry(layout.state_dir, layout.models_dir, catalog);
  // Readiness probes go straight to the worker on loopback: no proxy, no redirects, short limits.
  base::http::ClientOptions probes;
  probes.connect_timeout = std::chrono::seconds(2);
  probes.total_timeout = std::chrono::seconds(5);
  probes.no_proxy = true;
  auto worker_client = base::http::Client::create(probes);
  if (!worker_client.has_value()) {
    base::log::warning("opening the local model runtime: " + worker_client.error().message);
    return std::unexpected(storage());
  }
  auto backend = TRY(execution::read_backend(layout.state_dir));
  // Copied out because `options` is moved from in the next statement.
  const bool loop = options.reconcile_loop;
  std::shared_ptr<ManagedRuntime> runtime(new ManagedRuntime(std::move(layout), std::move(catalog), std::move(options),
                                                             std::move(registry), backend));
  // Set before the loop starts, because the first pass may already post a worker task.
  runtime->worker_client_ = std::move(*worker_client);
  if (loop) {
    // The loop holds no reference: the runtime's destructor stops and joins it before anything it
    // uses goes away.
    runtime->loop_ = base::runtime::LoopThread("speech model reconcile loop", [self = runtime.get()](std::stop_token stop) {
      while (!stop.stop_requested()) {
        self->reconcile();
        // A change signal ends the wait early; otherwise the next pass comes after two seconds,
        // which also catches changes nobody signals, such as a converter file that has
        // disappeared.
        self->changed_.wait_until(*self->clock_, self->clock_->now() + std::chrono::seconds(2), stop);
      }
    });
  }
  return runtime;
}

ManagedRuntime::ManagedRuntime(RuntimeLayout layout, std::vector<catalog::ModelSpec> catalog, Options options,
                               Installed registry, execution::ExecutionBackend backend)
    : layout_(std::move(layout)),
      catalog_(std::move(catalog)),
      options_(std::move(options)),
      clock_(options_.clock),
      workers_(1, "local speech worker"),
      tasks_(1, "local model verification") {
  PZ_CHECK(clock_ != nullptr, "the managed runtime is given its clock");
  inner_.registry = std::move(registry);
  inner_.backend = backend;
}

ManagedRuntime::~ManagedRuntime() = default;

// The pointer refers into `catalog_`, which is const, so it needs no lock and stays valid as long
// as the runtime does.
const catalog::ModelSpec* ManagedRuntime::catalogue_entry(std::string_view id) const {
  for (const auto& s : catalog_)
    if (s.id == id) return &s;
  return nullptr;
}

std::optional<std::string> ManagedRuntime::desired() const {
  std::lock_guard lock(state_lock_);
  return inner_.desired;
}

// Sources are asked in a fixed order: catalogue, transient state, registry, then the partial file
// on disk. A model being verified therefore shows as such even while its registry entry still
// exists.
WeightsState ManagedRuntime::weights(std::string_view id) const {
  const auto* s = catalogue_entry(id);
  if (s == nullptr) return weights::Failed{"unknown_model", std::nullopt};
  std::lock_guard lock(state_lock_);
  if (auto it = inner_.transient.find(id); it != inner_.transient.end()) {
    // A running download's bytes move without the state lock; read them live.
    if (const auto* down = std::get_if<weights::Downloading>(&it->second))
      if (auto progress = downloads_->progress(id)) return weights::Downloading{*progress, down->total_bytes};
    return it->second;
  }
  if (auto it = inner_.registry.find(id); it != inner_.registry.end())
    return weights::Installed{it->second.bytes, it->second.sha256, it->second.verified_at_ms, it->second.origin};
  return weights::NotInstalled{resumable_bytes(*s)};
}

std::optional<InstalledWeights> ManagedRuntime::installed(std::string_view id) const {
  std::lock_guard lock(state_lock_);
  // Any transient state hides the entry, a failed one included, so reconcile will not start a
  // worker on weights that are in doubt.
  if (inner_.transient.contains(id)) return std::nullopt;
  if (auto it = inner_.registry.find(id); it != inner_.registry.end()) return it->second;
  return std::nullopt;
}

std::filesystem::path ManagedRuntime::weights_path(const catalog::ModelSpec& model_spec) const {
  return layout_.models_dir / model_spec.file_name;
}

// Sits beside the final file in the same folder: "a.bin" has the partial file "a.bin.part".
std::filesystem::path ManagedRuntime::partial_path(const catalog::ModelSpec& model_spec) const {
  return layout_.models_dir / (model_spec.file_name + ".part");
}

std::optional<std::uint64_t> ManagedRuntime::resumable_bytes(const catalog::ModelSpec& model_spec) const {
  auto status = base::fs::file_status(partial_path(model_spec));
  if (!status.has_value() || status->type != base::fs::FileType::regular || status->size == 0) return std::nullopt;
  return status->size;
}

// An empty `state` removes the entry, which lets the registry or the partial file answer again;
// removing an absent id is harmless. The signal is sent after the state lock is released, so a
// woken thread does not run straight into it.
void ManagedRuntime::set_transient(std::string_view id, std::optional<WeightsState> state) {
  {
    std::lock_guard lock(state_lock_);
    if (state.has_value())
      inner_.transient.insert_or_assign(std::string(id), std::move(*state));
    else if (auto it = inner_.transient.find(id); it != inner_.transient.end())
      inner_.transient.erase(it);
  }
  changed_.notify();
}

// Tells a holder of an older number whether a later selection or retry has overtaken it. The
// answer describes the moment of the call only.
bool ManagedRuntime::generation_is(std::uint64_t generation) const {
  std::lock_guard lock(state_lock_);
  return inner_.generation == generation;
}

Result<execution::Maintenance> ManagedRuntime::maintenance() {
  // Checked before the lock, so during a recording the caller gets the recording refusal even if
  // the lock is busy too.
  TRY(guard_recording());
  std::unique_lock lock(maintenance_lock_, std::try_to_lock);
  if (!lock.owns_lock()) return std::unexpected(execution::busy());
  return execution::Maintenance(*this, std::move(lock));
}

// Recordings are not checked here: a shared user changes no model. While such a hold lasts,
// `maintenance` is refused and reconcile passes are skipped.
Result<std::shared_lock<base::sync::TrySharedLock>> ManagedRuntime::share_maintenance() {
  std::shared_lock lock(maintenance_lock_, std::try_to_lock);
  if (!lock.owns_lock()) return std::unexpected(execution::busy());
  return lock;
}

Result<void> ManagedRuntime::guard_recording() const {
  if (captures_.load(std::memory_order_acquire) != 0) return std::unexpected(recording_refusal());
  return {};
}

Result<void> ManagedRuntime::select(const std::optional<std::string>& model) {
  auto guard = TRY(maintenance());
  return guard.select(model);
}

execution::ExecutionView ManagedRuntime::execution() const {
  std::lock_guard lock(state_lock_);
  return execution::view(inner_.backend, inner_.fallback_reason, layout_.runtime_dir, inner_.desired);
}

std::optional<execution::WorkerChoice> ManagedRuntime::worker_choice() const {
  std::lock_guard lock(state_lock_);
  return execution::choose_worker(inner_.backend, inner_.fallback_reason, layout_.runtime_dir, inner_.desired);
}

std::optional<std::filesystem::path> ManagedRuntime::cpu_dir(const std::optional<std::string>& model) const {
  return engine::find_dir(layout_.runtime_dir, model, true);
}

std::optional<std::filesystem::path> ManagedRuntime::gpu_dir(const std::optional<std::string>& model) const {
  return engine::find_dir(layout_.runtime_dir, model, false);
}

Result<void> ManagedRuntime::stop_worker_for_weights() {
  if (options_.stop_worker) return options_.stop_worker();
  return stop_worker();
}

WorkerState ManagedRuntime::worker() const {
  std::lock_guard lock(state_lock_);
  return inner_.worker;
}

// The watch is set first because the next line moves `state` away. Doing both under the state lock
// gives followers of the watch the same order of states as `worker()`.
void ManagedRuntime::publish_locked(WorkerState state) {
  worker_watch_.set(state);
  inner_.worker = std::move(state);
}

void ManagedRuntime::set_worker(WorkerState state) {
  {
    std::lock_guard lock(state_lock_);
    publish_locked(std::move(state));
  }
  changed_.notify();
}

std::optional<ManagedRuntime::Loaded> ManagedRuntime::loaded() const {
  std::lock_guard lock(state_lock_);
  const auto* ready = std::get_if<worker::Ready>(&inner_.worker);
  // The generation catches what the model name cannot: selecting B and then A again takes it from
  // 7 to 9, so the worker started for 7 is not handed out although it serves A.
  if (ready == nullptr || inner_.generation != inner_.started_generation || inner_.desired != ready->model ||
      !inner_.auth.has_value())
    return std::nullopt;
  const auto* entry = catalogue_entry(ready->model);
  if (entry == nullptr) return std::nullopt;
  return Loaded{ready->model, weights_path(*entry), inner_.auth->token, inner_.auth->instance, ready->port};
}

Result<void> ManagedRuntime::retry(const std::optional<std::string>& model) {
  auto guard = TRY(maintenance());
  TRY(guard.select(model));
  {
    std::lock_guard lock(state_lock_);
    inner_.restarts = 0;
    inner_.fallback_reason.reset();
    // `select` does nothing for the model already desired, so the bump here is what makes
    // reconcile replace a ready worker of the same model.
    ++inner_.generation;
    if (std::holds_alternative<worker::Failed>(inner_.worker)) publish_locked(worker::Idle{});
  }
  changed_.notify();
  return {};
}

std::optional<std::string> ManagedRuntime::runtime_problem() const {
  std::lock_guard lock(state_lock_);
  return runtime_problem_locked();
}

// Needs the state lock held by the caller, and `state_lock_` is not recursive, so code under it
// must use this form. The first problem wins: with no matching worker build and no converter, only
// the build is reported.
std::optional<std::string> ManagedRuntime::runtime_problem_locked() const {
  if (!layout_.runtime_dir.has_value()) return "runtime_not_packaged";
  if (!execution::choose_worker(inner_.backend, inner_.fallback_reason, layout_.runtime_dir, inner_.desired)) {
    switch (inner_.backend) {
      case execution::ExecutionBackend::automatic: return "compatible_runtime_missing";
      case execution::ExecutionBackend::cpu: return "cpu_runtime_missing";
      case execution::ExecutionBackend::gpu: return "metal_backend_missing";
    }
  }
  if (!layout_.ffmpeg_path.has_value()) return "ffmpeg_missing";
  auto status = base::fs::file_status(*layout_.ffmpeg_path);
  if (!status.has_value() || status->type != base::fs::FileType::regular) return "ffmpeg_missing";
  return std::nullopt;
}

void ManagedRuntime::push_log(std::string_view code) {
  std::lock_guard lock(state_lock_);
  auto& log = inner_.log;
  // A repeated code keeps its old place. Once 64 are stored the oldest is dropped, and that code
  // may then be added again.
  if (std::find(log.begin(), log.end(), code) != log.end()) return;
  while (log.size() >= 64) log.pop_front();
  log.emplace_back(code);
}

std::vector<std::string> ManagedRuntime::log() const {
  std::lock_guard lock(state_lock_);
  return {inner_.log.begin(), inner_.log.end()};
}

void ManagedRuntime::reconcile() {
  // Held exclusively for the whole pass, so the selection cannot change between the snapshot and
  // the start; a skipped pass is made up by a later wake-up or the timer.
  std::unique_lock maintenance(maintenance_lock_, std::try_to_lock);
  if (!maintenance.owns_lock()) return;
  std::optional<std::string> desired;
  WorkerState snapshot;
  std::uint32_t restarts;
  std::uint64_t generation;
  {
    std::lock_guard lock(state_lock_);
    desired = inner_.desired;
    snapshot = inner_.worker;
    restarts = inner_.restarts;
    generation = inner_.generation;
  }
  if (!desired.has_value()) {
    if (!std::holds_alternative<worker::Idle>(snapshot)) {
      (void)stop_worker();
      set_worker(worker::Idle{});
    }
    return;
  }
  const std::string& d = *desired;
  const auto* serving = serving_model(snapshot);
  const bool ready = std::holds_alternative<worker::Ready>(snapshot);
  auto started_generation = [&] {
    std::lock_guard lock(state_lock_);
    return inner_.started_generation;
  };
  // Stops a worker that serves another model, or a ready one started before the latest change,
  // before its replacement is considered.
  if ((serving != nullptr && *serving != d) || (ready && started_generation() != generation)) (void)stop_worker();

  std::optional<WorkerState> missing;
  if (auto problem = runtime_problem())
    missing = worker::MissingRuntime{*problem};
  else if (!installed(d).has_value())
    missing = worker::MissingWeights{d};
  if (missing.has_value()) {
    // `set_worker` signals the very event the loop waits on, so publishing an unchanged state on
    // each pass would keep the loop waking itself.
    if (*missing != snapshot) set_worker(std::move(*missing));
    return;
  }

  const std::uint64_t s = started_generation();
  bool start = false;
  // A failure of another model does not count against this one. For the same model a count of 0, 1
  // or 2 allows another start; at 3 the failed state stays until a retry or a new selection resets
  // the count.
  if (const auto* failed = std::get_if<worker::Failed>(&snapshot))
    start = failed->model != d || restarts <= 2;
  else if (std::holds_alternative<worker::Stopping>(snapshot))
    start = false;
  else if (serving != nullptr)
    start = *serving != d || s != generation;
  else
    start = true;
  if (!start) return;

  std::uint64_t g;
  {
    std::lock_guard lock(state_lock_);
    // Changed together with the state in one section. If the number moved first, `loaded` could
    // match it with the old ready state and hand out the previous worker's endpoint.
    inner_.started_generation = inner_.generation;
    publish_locked(worker::Starting{d, clock_->unix_ms()});
    g = inner_.generation;
  }
  changed_.notify();
  // `d` is captured by value, so the task owns its string after this pass and its locals have
  // ended.
  workers_.post([this, d, g](std::stop_token stop) { start_worker(d, g, std::move(stop)); });
}

}  // namespace local_stt::managed
