// The model and execution changes the setup screen asks for: deleting a model's weights and saving
// the execution backend. Both hold the maintenance lock exclusively for their whole run.
#include "apps/api/local_stt/managed/errors.h"
#include "apps/api/local_stt/managed/runtime.h"
#include "apps/api/private_files/private_files.h"
#include "base/fs/entry.h"
#include "base/result.h"

namespace local_stt::managed {

using transcription::Result;

Result<void> ManagedRuntime::delete_model(std::string_view id) {
  const auto* model = catalogue_entry(id);
  if (model == nullptr) return std::unexpected(unknown_model());
  auto guard = TRY(maintenance());
  // Whatever model the worker runs, it may hold the file open or be about to load it.
  TRY(stop_worker_for_weights());

  std::lock_guard registry(registry_lock_);
  Installed copy;
  {
    std::lock_guard lock(state_lock_);
    copy = inner_.registry;
  }
  if (auto it = copy.find(id); it != copy.end()) copy.erase(it);
  if (auto written = write_registry(layout_.state_dir, copy); !written.has_value()) {
    // The registry is one of the service's private files: its write fails with their sentence.
    return std::unexpected(private_files::storage(written.error()));
  }
  {
    std::lock_guard lock(state_lock_);
    inner_.registry = std::move(copy);
  }
  for (const auto& path : {weights_path(*model), partial_path(*model)}) {
    auto removed = base::fs::remove_file(path);
    if (!removed.has_value() && removed.error().code != ENOENT) {
      // The model is already unregistered; a later delete removes what is left.
      base::fs::log_cause("deleting local model weights", removed.error());
      return std::unexpected(storage());
    }
  }
  set_transient(id, std::nullopt);
  return {};
}

Result<void> ManagedRuntime::save_backend(execution::ExecutionBackend backend) {
  auto guard = TRY(maintenance());
  TRY(execution::write_backend(layout_.state_dir, backend));
  {
    std::lock_guard lock(state_lock_);
    inner_.backend = backend;
    inner_.fallback_reason.reset();
    inner_.restarts = 0;
    ++inner_.generation;
  }
  changed_.notify();
  return {};
}

}  // namespace local_stt::managed
