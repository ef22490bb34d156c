/*
 * Keeps the processor choice and the last execution of the local text models, and answers requests
 * by running a packaged worker. Opening first sets an unreadable choice aside, then opens the
 * managed runtime, whose choice seeds requested_. generate waits for its turn, takes a share of
 * the managed runtime's maintenance, checks the weights and then tries GPU and CPU as the choice
 * allows. state_mutex_ guards requested_, warning_ and last_execution_; it is held just long
 * enough to copy or set them, never while a worker runs.
 */
#include "apps/api/cleanup/local_text/store.h"

#include <cerrno>

#include "apps/api/cleanup/failure/failure.h"
#include "apps/api/cleanup/local_text/catalog.h"
#include "apps/api/local_stt/managed/errors.h"
#include "base/check.h"
#include "base/fs/entry.h"
#include "base/fs/status.h"
#include "base/log/log.h"
#include "base/result.h"
#include "base/uuid.h"

namespace cleanup::local_text {

using local_stt::managed::execution::ExecutionBackend;
using transcription::ApiError;
using transcription::ErrorCode;
using transcription::Result;
using transcription::Retry;

namespace {

constexpr const char* kPreferenceFile = "execution.json";
constexpr const char* kUnreadablePreference =
    "The saved local text processor choice could not be read and was set aside; Automatic is used until you "
    "choose a processor again.";

// False for an absent path, for anything but a regular file, and also when the status cannot be
// read.
bool regular_file_at(const std::filesystem::path& path) {
  auto status = base::fs::file_status_if_present(path);
  return status.has_value() && status->has_value() && (*status)->type == base::fs::FileType::regular;
}

// Not the opposite of regular_file_at: for a folder, or a path whose status cannot be read, both
// are false.
bool names_nothing(const std::filesystem::path& path) {
  auto status = base::fs::file_status_if_present(path);
  return status.has_value() && !status->has_value();
}

// A preference file the managed runtime would refuse to open on is moved aside under a fresh name
// (kept for the user, never deleted), so the runtime opens with "automatic"; the warning says so.
// Nothing when the file reads well or is absent.
Result<std::optional<std::string>> set_aside_unreadable_preference(const std::filesystem::path& state_dir) {
  if (local_stt::managed::execution::read_backend(state_dir).has_value()) return std::nullopt;
  const auto file = state_dir / kPreferenceFile;
  std::string aside_name = kPreferenceFile;
  // A new UUID each time keeps the rename from replacing a file that was set aside earlier.
  aside_name.append(".unreadable-").append(base::Uuid::v4().to_string());
  const auto aside = state_dir / aside_name;
  // When the file cannot be moved, opening the store fails as a whole, because the managed runtime
  // would refuse the same file next.
  if (auto moved = base::fs::rename_file(file, aside); !moved) {
    base::fs::log_cause("setting aside the unreadable local text processor choice", moved.error());
    return std::unexpected(local_stt::managed::storage());
  }
  base::log::warning("The local text processor choice could not be read; it was kept as " + aside.string() +
                     " and Automatic applies.");
  return std::string(kUnreadablePreference);
}

}  // namespace

Folders Folders::of(const desktop_settings::Layout& layout) {
  Folders folders;
  folders.models_dir = layout.models_dir / "text";
  folders.state_dir = layout.state_dir / "text-models";
  if (layout.runtime_dir) {
    // The parent of the runtime folder, ignoring a trailing separator; a folder without one
    // ("/" or a single relative component's empty parent) has no sibling to name.
    std::filesystem::path folder = *layout.runtime_dir;
    // "/opt/app/runtime/" has no file name, so this step turns it into "/opt/app/runtime"; the
    // next line then yields "/opt/app/text".
    if (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();
    // A bare "runtime" has an empty parent and "/" has no relative part, so both leave runtime_dir
    // unset, and the store then reports no runtime as available.
    if (folder.has_relative_path() && !folder.parent_path().empty()) folders.runtime_dir = folder.parent_path() / "text";
  }
  return folders;
}

Result<std::shared_ptr<TextStore>> TextStore::open(const desktop_settings::Layout& layout, Options options) {
  PZ_CHECK(options.clock != nullptr, "the local text store is given its clock");
  auto folders = Folders::of(layout);
  // Has to come before open_with_catalog, which would otherwise meet the unreadable file and fail.
  auto warning = TRY(set_aside_unreadable_preference(folders.state_dir));
  local_stt::managed::RuntimeLayout runtime_layout;
  runtime_layout.models_dir = folders.models_dir;
  runtime_layout.state_dir = folders.state_dir;
  runtime_layout.startup_timeout = std::chrono::seconds(180);
  local_stt::managed::ManagedRuntime::Options runtime_options;
  // Copied while `options` is still whole; it is moved into the store at the end.
  runtime_options.clock = options.clock;
  auto managed = TRY(local_stt::managed::ManagedRuntime::open_with_catalog(runtime_layout, catalog(), runtime_options));
  return std::shared_ptr<TextStore>(new TextStore(std::move(folders), std::move(managed), std::move(warning),
                                                  std::move(options)));
}

// requested_ is read through the member managed_, because the parameter has been moved from by
// then. This needs managed_ to be declared before requested_ in the class, as members are
// initialised in declaration order.
TextStore::TextStore(Folders folders, std::shared_ptr<local_stt::managed::ManagedRuntime> managed,
                     std::optional<std::string> warning, Options options)
    : folders_(std::move(folders)),
      managed_(std::move(managed)),
      options_(std::move(options)),
      warning_(std::move(warning)),
      requested_(managed_->execution().requested) {}

// Looks at the disk on each call, so a runtime folder that is added or damaged later is noticed
// without reopening the store.
std::optional<std::filesystem::path> TextStore::runtime(bool gpu) const {
  if (!folders_.runtime_dir) return std::nullopt;
  auto dir = *folders_.runtime_dir / (gpu ? "metal" : "cpu");
  if (!regular_file_at(dir / "llama-server")) return std::nullopt;
  // The GPU build needs its library beside it; a CPU folder holding one is a damaged install, and
  // one we cannot examine is not taken on a guess.
  const auto library = dir / "libggml-metal.dylib";
  if (gpu ? !regular_file_at(library) : !names_nothing(library)) return std::nullopt;
  return dir;
}

View TextStore::view() const {
  View out;
  out.cpu_available = runtime(false).has_value();
  out.gpu_available = runtime(true).has_value();
  // Inference is offered only where a packaged runtime is there to run it.
  out.supported = out.cpu_available || out.gpu_available;
  for (const auto& row : catalog())
    out.models.push_back(ModelView{row.bytes, row.display_name, row.id, row.license, row.notes, row.sha256,
                                   row.source_url, managed_->weights(row.id)});
  // Taken only after the disk and weight queries, so those never hold up other callers. The three
  // fields copied under it belong to the same moment.
  std::lock_guard g(state_mutex_);
  out.last_execution = last_execution_;
  out.requested = requested_;
  out.warning = warning_;
  return out;
}

std::optional<Execution> TextStore::last_execution() const {
  std::lock_guard g(state_mutex_);
  return last_execution_;
}

// Called only after a successful run, so a failed request leaves the previous entry in place.
void TextStore::record(Execution execution) {
  std::lock_guard g(state_mutex_);
  last_execution_ = std::move(execution);
}

Result<void> TextStore::save_preference(ExecutionBackend backend) {
  // Keeps two savers from interleaving between the file and the field. Without it the file could
  // end up with one choice and requested_ with the other.
  std::lock_guard order(preference_mutex_);
  auto guard = TRY(managed_->maintenance());
  if (!local_stt::managed::execution::write_backend(folders_.state_dir, backend))
    return std::unexpected(cleanup::failure(ErrorCode::storage_failed,
                                            "Storage operation failed; check free space and data-directory "
                                            "permissions. Retained audio is not removed.",
                                            Retry::yes));
  // Reached only once the file is written, so a failed save keeps both the old choice and its
  // warning. A successful one clears the warning, as the user has now chosen again.
  std::lock_guard g(state_mutex_);
  requested_ = backend;
  warning_.reset();
  return {};
}

// Records nothing itself: only the caller knows whether a CPU run was a fallback.
Result<std::string> TextStore::run(const local_stt::catalog::ModelSpec& row, const std::filesystem::path& dir,
                                   bool gpu, std::string_view system, std::string_view user, std::stop_token stop) {
  runtime::Worker worker{dir, folders_.models_dir, &row, gpu};
  return runtime::generate(worker, system, user, options_.timing, *options_.clock, stop);
}

Result<std::string> TextStore::generate(std::string_view model, std::string_view system, std::string_view user,
                                        std::stop_token stop) {
  // An unknown id is refused at once, without waiting behind a running request.
  const auto* row = find_model(model);
  if (row == nullptr) return std::unexpected(unavailable("Unknown local text model."));
  // The wait ends early when the caller stops. The turn is held until this function returns, so a
  // GPU attempt and its CPU fallback stay within one turn.
  auto turn = generation_lock_.enter(stop);
  if (!turn) return std::unexpected(cleanup::failure(ErrorCode::interrupted,
                                                     "The local text request was stopped. The original transcript "
                                                     "is retained.",
                                                     Retry::no));
  // Not used by name again, but it has to stay a variable: it is held until return, across both
  // attempts, and a temporary would end right here.
  auto hold = TRY(managed_->share_maintenance());
  if (!managed_->installed(row->id))
    return std::unexpected(unavailable("Download and verify the local text model in Settings → Models."));

  // Copied once, so a choice saved while this request runs applies to the next one.
  ExecutionBackend requested;
  {
    std::lock_guard g(state_mutex_);
    requested = requested_;
  }
  bool fallback = false;
  if (requested != ExecutionBackend::cpu) {
    // A missing GPU runtime is an error for someone who chose the GPU, and only a reason to go on
    // to the CPU under automatic.
    if (auto gpu_dir = runtime(true); !gpu_dir) {
      if (requested == ExecutionBackend::gpu)
        return std::unexpected(unavailable("The local text GPU runtime is not installed."));
      fallback = true;
    } else {
      auto text = run(*row, *gpu_dir, true, system, user, stop);
      if (text) {
        record({row->id, "metal", false});
        return text;
      }
      // A worker that could not start or a 500 answer leads to the CPU. Invalid output, a refused
      // input or a caller's stop is returned as it is, so a stopped request does not start a
      // second worker.
      const bool retry_on_cpu = requested == ExecutionBackend::automatic &&
                                (text.error().code == ErrorCode::provider_unavailable ||
                                 text.error().code == ErrorCode::provider_failed);
      if (!retry_on_cpu) return text;
      fallback = true;
    }
  }
  // Looked up only when it is needed, so a GPU success does not depend on a CPU runtime. If it is
  // missing after a failed GPU attempt, the caller gets this message and not the GPU's error.
  auto cpu_dir = runtime(false);
  if (!cpu_dir)
    return std::unexpected(unavailable("The local text CPU runtime is not installed. Reinstall the application."));
  auto text = run(*row, *cpu_dir, false, system, user, stop);
  // `fallback` is still false when the CPU was the choice itself, and true on both paths that came
  // here from automatic.
  if (text) record({row->id, "cpu", fallback});
  return text;
}

}  // namespace cleanup::local_text
