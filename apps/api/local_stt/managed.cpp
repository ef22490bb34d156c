/*
 * Opens the local model runtime, answers questions about its models and lets changes in one at a
 * time. Opening makes the folders private, then loads the registry and the backend and hands both
 * to the constructor. Readers of the changing state hold state_lock_ briefly and return copies. A
 * selection must first find no recording pinned, then win maintenance_lock_; the Maintenance
 * object it gets writes the choice, and a real change also advances the generation. Answers about
 * weights prefer a transient state to a registry entry, and a registry entry to a partial file on
 * disk.
 */
#include "apps/api/local_stt/managed.h"

#include "apps/api/helper_security/storage.h"
#include "apps/api/local_stt/managed/engine.h"
#include "apps/api/local_stt/managed/errors.h"
#include "base/fs/entry.h"
#include "base/fs/status.h"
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

// The worker's old start-up log is no longer written; a copy left by an earlier version goes.
Result<void> clear_legacy_diagnostics(const std::filesystem::path& dir) {
  TRY(protect(dir));
  auto removed = base::fs::remove_file(dir / "startup.log");
  // ENOENT is the normal case, since the file is usually gone already. Any other error stops the
  // runtime from opening.
  if (!removed.has_value() && removed.error().code != ENOENT) {
    base::fs::log_cause("clearing old worker diagnostics", removed.error());
    return std::unexpected(storage());
  }
  return {};
}

}  // namespace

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
  // The catalogue is const after construction, so this check needs no lock. An empty `model` skips
  // it and clears the selection.
  if (model.has_value() && runtime_->catalogue_entry(*model) == nullptr) return std::unexpected(unknown_model());
  {
    std::lock_guard lock(runtime_->state_lock_);
    auto& inner = runtime_->inner_;
    // The fallback reason and the restart count belong to the previous choice, so only a real
    // change clears them. Going from "a" to "b" moves generation 5 to 6; choosing "a" again leaves
    // it at 5 and keeps both.
    if (inner.desired != model) {
      inner.desired = model;
      inner.fallback_reason.reset();
      inner.restarts = 0;
      ++inner.generation;
    }
  }
  // Signalled after the lock is released, so a woken thread does not run straight into it.
  runtime_->changed_.notify();
  return {};
}

// A count rather than a flag: with two overlapping pins, model changes stay refused until both are
// gone. The increment pairs with the acquire load in guard_recording.
CapturePin::CapturePin(std::shared_ptr<ManagedRuntime> runtime) : runtime_(std::move(runtime)) {
  runtime_->captures_.fetch_add(1, std::memory_order_acq_rel);
}

// The body runs before runtime_ is released, so the counter still exists even if this pin holds
// the last reference.
CapturePin::~CapturePin() { runtime_->captures_.fetch_sub(1, std::memory_order_acq_rel); }

}  // namespace execution

Result<std::shared_ptr<ManagedRuntime>> ManagedRuntime::open_with_catalog(RuntimeLayout layout,
                                                                          std::vector<catalog::ModelSpec> catalog,
                                                                          Options options) {
  TRY(protect(layout.models_dir));
  TRY(protect(layout.state_dir));
  TRY(clear_legacy_diagnostics(layout.state_dir / "worker"));
  // Must come before the moves below, which empty `layout` and `catalog`.
  auto registry = load_registry(layout.state_dir, layout.models_dir, catalog);
  auto backend = TRY(execution::read_backend(layout.state_dir));
  // The constructor is private, so std::make_shared cannot reach it.
  return std::shared_ptr<ManagedRuntime>(
      new ManagedRuntime(std::move(layout), std::move(catalog), std::move(options), std::move(registry), backend));
}

// The clock is taken from options_, not from the moved-out parameter. This relies on options_
// being declared before clock_, because members are initialised in declaration order.
ManagedRuntime::ManagedRuntime(RuntimeLayout layout, std::vector<catalog::ModelSpec> catalog, Options options,
                               Installed registry, execution::ExecutionBackend backend)
    : layout_(std::move(layout)),
      catalog_(std::move(catalog)),
      options_(std::move(options)),
      clock_(options_.clock ? options_.clock : base::system_clock()),
      tasks_(1, "local model verification") {
  inner_.registry = std::move(registry);
  inner_.backend = backend;
}

ManagedRuntime::~ManagedRuntime() = default;

const catalog::ModelSpec* ManagedRuntime::catalogue_entry(std::string_view id) const {
  for (const auto& s : catalog_)
    if (s.id == id) return &s;
  return nullptr;
}

std::optional<std::string> ManagedRuntime::desired() const {
  std::lock_guard lock(state_lock_);
  return inner_.desired;
}

WeightsState ManagedRuntime::weights(std::string_view id) const {
  const auto* s = catalogue_entry(id);
  if (s == nullptr) return weights::Failed{"unknown_model", std::nullopt};
  std::lock_guard lock(state_lock_);
  // A transient state hides the registry entry: a registered model that is being verified again
  // shows as verifying, not as installed.
  if (auto it = inner_.transient.find(id); it != inner_.transient.end()) {
    // A running download's bytes move without the state lock; read them live.
    if (const auto* down = std::get_if<weights::Downloading>(&it->second))
      if (auto progress = downloads_->progress(id)) return weights::Downloading{*progress, down->total_bytes};
    // Also reached for a download that has just left the running list; the stored copy still
    // carries the offset it started from.
    return it->second;
  }
  if (auto it = inner_.registry.find(id); it != inner_.registry.end())
    return weights::Installed{it->second.bytes, it->second.sha256, it->second.verified_at_ms, it->second.origin};
  // resumable_bytes takes no lock itself, so calling it with the state lock held cannot deadlock.
  return weights::NotInstalled{resumable_bytes(*s)};
}

std::optional<InstalledWeights> ManagedRuntime::installed(std::string_view id) const {
  std::lock_guard lock(state_lock_);
  // Checked first, so weights that are in doubt are not handed out even while the registry still
  // lists them.
  if (inner_.transient.contains(id)) return std::nullopt;
  if (auto it = inner_.registry.find(id); it != inner_.registry.end()) return it->second;
  return std::nullopt;
}

std::filesystem::path ManagedRuntime::weights_path(const catalog::ModelSpec& model_spec) const {
  return layout_.models_dir / model_spec.file_name;
}

std::filesystem::path ManagedRuntime::partial_path(const catalog::ModelSpec& model_spec) const {
  return layout_.models_dir / (model_spec.file_name + ".part");
}

std::optional<std::uint64_t> ManagedRuntime::resumable_bytes(const catalog::ModelSpec& model_spec) const {
  auto status = base::fs::file_status(partial_path(model_spec));
  // A missing, empty or non-regular file counts as no progress, and fetch then starts from offset
  // 0.
  if (!status.has_value() || status->type != base::fs::FileType::regular || status->size == 0) return std::nullopt;
  return status->size;
}

// An empty `state` drops the entry, so weights() falls back to the registry or the partial file.
// Takes the non-recursive state lock, so the caller must not hold it. Signals even when there was
// nothing to drop.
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

// True only at the moment of the call, since the lock is released before the caller can act on the
// answer.
bool ManagedRuntime::generation_is(std::uint64_t generation) const {
  std::lock_guard lock(state_lock_);
  return inner_.generation == generation;
}

Result<execution::Maintenance> ManagedRuntime::maintenance() {
  // Asked before the lock, so a recording gets its own explanation instead of the general busy
  // answer.
  TRY(guard_recording());
  // Fails while anyone holds the lock, shared or exclusive: one running download is enough to
  // refuse a selection.
  std::unique_lock lock(maintenance_lock_, std::try_to_lock);
  if (!lock.owns_lock()) return std::unexpected(execution::busy());
  return execution::Maintenance(*this, std::move(lock));
}

// Several holders may share the lock at once, and each of them keeps maintenance() out until the
// returned lock is dropped.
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
  // `guard` must live until the selection is written; it is released on return.
  auto guard = TRY(maintenance());
  return guard.select(model);
}

execution::ExecutionView ManagedRuntime::execution() const {
  // One lock for all three values, so the view never mixes the backend of one choice with the
  // model of another.
  std::lock_guard lock(state_lock_);
  return execution::view(inner_.backend, inner_.fallback_reason, layout_.runtime_dir, inner_.desired);
}

std::optional<execution::WorkerChoice> ManagedRuntime::worker_choice() const {
  std::lock_guard lock(state_lock_);
  return execution::choose_worker(inner_.backend, inner_.fallback_reason, layout_.runtime_dir, inner_.desired);
}

std::optional<std::filesystem::path> ManagedRuntime::cpu_dir(const std::optional<std::string>& model) const {
  // The last argument is what separates this from gpu_dir: true here, false there.
  return engine::find_dir(layout_.runtime_dir, model, true);
}

std::optional<std::filesystem::path> ManagedRuntime::gpu_dir(const std::optional<std::string>& model) const {
  return engine::find_dir(layout_.runtime_dir, model, false);
}

Result<void> ManagedRuntime::stop_worker() {
  if (!options_.stop_worker) return {};
  return options_.stop_worker();
}

}  // namespace local_stt::managed
