// Verification and import of weights files: the operations of ManagedRuntime that hash a file,
// compare it with the catalogue and record the outcome in the registry.
#include "apps/api/helper_security/storage.h"
#include "apps/api/local_stt/managed/errors.h"
#include "apps/api/local_stt/managed/hash_file.h"
#include "apps/api/local_stt/managed/runtime.h"
#include "base/fs/entry.h"
#include "base/fs/folder.h"
#include "base/fs/status.h"
#include "base/log/log.h"
#include "base/result.h"
#include "base/uuid.h"

namespace local_stt::managed {

using transcription::Result;

namespace {

// Owns the import's temporary copy and deletes it on every way out; the hard-linked weights file
// keeps the content.
class Partial {
 public:
  // Constructed before the copy starts, so a copy that fails halfway is cleaned up as well.
  explicit Partial(std::filesystem::path path) : path_(std::move(path)) {}
  // The result is dropped because a destructor has nobody to report to, and the file may not exist
  // if the copy never began.
  ~Partial() { (void)base::fs::remove_file(path_); }
  // Not copyable: a second owner would delete the file while the first still uses it.
  Partial(const Partial&) = delete;
  Partial& operator=(const Partial&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Keeps the system error in the log and gives the caller only the general storage error.
Result<void> storage_because(std::string_view what, const base::fs::Error& error) {
  base::fs::log_cause(what, error);
  return std::unexpected(storage());
}

}  // namespace

// Publishes a failure as the model's transient state. `resumable` is the size of a partial
// download, or nullopt when there is nothing to resume.
void ManagedRuntime::fail(const catalog::ModelSpec& model_spec, std::string code, std::optional<std::uint64_t> resumable) {
  set_transient(model_spec.id, weights::Failed{std::move(code), resumable});
}

// Checks what can be checked at once, then hashes on a task. A success here means only that the
// request was accepted: the outcome, a missing file included, is read from the model's weights
// state.
Result<void> ManagedRuntime::verify(std::string_view id) {
  const auto* s = catalogue_entry(id);
  if (s == nullptr) return std::unexpected(unknown_model());
  {
    // Looked at before the maintenance lock, so asking again while a verification runs is a quiet
    // success and not a busy error.
    std::lock_guard lock(state_lock_);
    if (auto it = inner_.transient.find(id); it != inner_.transient.end() &&
                                             (std::holds_alternative<weights::Downloading>(it->second) ||
                                              std::holds_alternative<weights::Verifying>(it->second)))
      return {};
  }
  // Tried, not waited for: the caller gets a retryable busy error instead of blocking behind a
  // long operation.
  std::unique_lock guard(maintenance_lock_, std::try_to_lock);
  if (!guard.owns_lock()) return std::unexpected(execution::busy());

  auto status = base::fs::file_status(weights_path(*s));
  if (!status.has_value() || status->type != base::fs::FileType::regular) {
    fail(*s, "weights_file_missing", resumable_bytes(*s));
    return {};
  }
  // Set before the task is posted, so the caller already sees Verifying when this returns.
  set_transient(s->id, weights::Verifying{status->size});
  {
    // Counted before posting; otherwise wait_tasks could see zero while the task is still queued.
    std::lock_guard lock(tasks_mutex_);
    ++running_tasks_;
  }
  // The task owns the maintenance lock until it ends. It captures the catalogue entry and not
  // `id`, a view whose text may be gone by then.
  const bool posted = tasks_.post([this, s, guard = std::move(guard)](std::stop_token) mutable {
    // The worker must be down first, since verify_file may delete the file it has open.
    if (stop_worker_for_weights().has_value())
      verify_file(*s, "import");
    else
      fail(*s, "worker_stop_timeout", std::nullopt);
    // Released before finish_task, so whoever returns from wait_tasks finds the maintenance lock
    // free.
    guard.unlock();
    finish_task();
  });
  if (!posted) finish_task();  // only while the runtime is being destroyed
  return {};
}

void ManagedRuntime::finish_task() {
  {
    std::lock_guard lock(tasks_mutex_);
    --running_tasks_;
  }
  tasks_done_.notify_all();
}

void ManagedRuntime::wait_tasks() {
  std::unique_lock lock(tasks_mutex_);
  tasks_done_.wait(lock, [&] { return running_tasks_ == 0; });
}

// Hashes first, without a lock, so two models can be hashed at the same time; the registry lock
// then covers the outcome. Lock order is registry_lock_ before state_lock_.
void ManagedRuntime::verify_file(const catalog::ModelSpec& model_spec, std::string_view origin) {
  const auto path = weights_path(model_spec);
  auto digest = hash_file(path);

  std::lock_guard registry(registry_lock_);
  if (!digest.has_value()) {
    // A read error (EIO, EACCES, a folder in its place) says nothing about the bytes: the file is
    // kept so a passing fault does not cost the user a multi-gigabyte download, but the model is
    // not installed until a verification reads it.
    base::fs::log_cause("verifying local model weights", digest.error());
    {
      // Unverified bytes are no installed model, whatever the registry said of them before.
      std::lock_guard lock(state_lock_);
      if (auto it = inner_.registry.find(model_spec.id); it != inner_.registry.end()) inner_.registry.erase(it);
    }
    fail(model_spec, "weights_unreadable", std::nullopt);
    return;
  }
  // Size is compared first: a file one byte short reports size_mismatch although its digest
  // differs too.
  const char* mismatch = digest->bytes != model_spec.bytes      ? "size_mismatch"
                         : digest->sha256 != model_spec.sha256 ? "checksum_mismatch"
                                                          : nullptr;
  if (mismatch != nullptr) {
    (void)base::fs::remove_file(path);
    {
      std::lock_guard lock(state_lock_);
      if (auto it = inner_.registry.find(model_spec.id); it != inner_.registry.end()) inner_.registry.erase(it);
    }
    fail(model_spec, mismatch, std::nullopt);
    return;
  }

  // The change is made on a copy and written to disk before it replaces the registry in memory, so
  // a failed write leaves the memory as it was. Holding registry_lock_ from copy to replacement
  // keeps two verifications from losing each other's entry.
  Installed copy;
  {
    std::lock_guard lock(state_lock_);
    copy = inner_.registry;
  }
  copy.insert_or_assign(model_spec.id, InstalledWeights{model_spec.file_name, digest->bytes, digest->sha256,
                                                  clock_->unix_ms(), std::string(origin)});
  if (auto written = write_registry(layout_.state_dir, copy); !written.has_value()) {
    base::fs::log_cause("recording verified local model weights", written.error());
    fail(model_spec, "registry_unwritable", std::nullopt);
    return;
  }
  {
    std::lock_guard lock(state_lock_);
    inner_.registry = std::move(copy);
    // The transient state goes in the same locked step, so no reader finds the new entry still
    // hidden behind Verifying.
    if (auto it = inner_.transient.find(model_spec.id); it != inner_.transient.end()) inner_.transient.erase(it);
  }
  changed_.notify();
}

// Runs on the caller's thread and holds the maintenance guard until it returns.
Result<void> ManagedRuntime::import_file(std::string_view id, const std::filesystem::path& source) {
  const auto* s = catalogue_entry(id);
  if (s == nullptr) return std::unexpected(unknown_model());
  auto guard = TRY(maintenance());

  const auto target = weights_path(*s);
  // A path that cannot be examined is refused just like one that is occupied.
  auto present = base::fs::is_present(target);
  if (!present.has_value() || *present)
    return std::unexpected(invalid("Model weights already exist. Verify or delete the managed copy first."));
  TRY(stop_worker_for_weights());
  if (auto made = base::fs::make_private_dir(layout_.models_dir); !made.has_value())
    return storage_because("importing local model weights", made.error());

  // Stays in the folder of the target because a hard link cannot cross file systems: base.bin
  // gives base.<uuid>.import.
  auto temp_path = target;
  temp_path.replace_extension(base::Uuid::v4().to_string() + ".import");
  Partial temp(std::move(temp_path));
  if (auto copied = base::fs::copy_new(source, temp.path(), 0600); !copied.has_value())
    return storage_because("copying imported local model weights", copied.error());
  // The copy is hashed, not the source, so a later change to the user's file does not matter.
  auto digest = hash_file(temp.path());
  if (!digest.has_value()) return storage_because("hashing imported local model weights", digest.error());
  if (digest->bytes != s->bytes || digest->sha256 != s->sha256)
    return std::unexpected(invalid("Imported file size or SHA-256 does not match this model."));
  // A hard link fails if the target has appeared meanwhile, where a rename would replace it.
  if (auto linked = base::fs::hard_link(temp.path(), target); !linked.has_value())
    return storage_because("placing imported local model weights", linked.error());

  verify_file(*s, "import");
  // verify_file returns nothing, so success is read back from the registry.
  if (!installed(s->id).has_value())
    return std::unexpected(invalid("Import verification could not be persisted. Retry Verify."));
  return {};
}

}  // namespace local_stt::managed
