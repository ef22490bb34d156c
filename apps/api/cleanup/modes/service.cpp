/*
 * Opens the modes folder, cleans up what an earlier process left there and lists a job's attempts,
 * repairing stored state on the way. Opening sweeps the folder before the service is handed out; a
 * later listing takes the service lock, reads the job's files and settles pending attempts whose
 * run is gone. Both paths read through the same helper, which moves an undecodable file aside, and
 * both finish by erasing the context in the recording's snapshot. The attempt is written before
 * its snapshot is touched, so an interruption between the two leaves work that the next sweep
 * completes.
 */
#include "apps/api/cleanup/modes/service.h"

#include <algorithm>

#include <fmt/format.h>

#include "apps/api/cleanup/failure/failure.h"
#include "apps/api/cleanup/modes/retention.h"
#include "apps/api/private_files/private_files.h"
#include "base/fs/entry.h"
#include "base/fs/folder.h"
#include "base/fs/status.h"
#include "base/log/log.h"
#include "base/result.h"

namespace cleanup::modes::service {

using transcription::ErrorCode;
using transcription::Retry;

transcription::ApiError storage() {
  return cleanup::failure(ErrorCode::storage_failed,
                          "Mode storage is unavailable. Existing recordings and transcripts are retained.", Retry::yes);
}

transcription::ApiError conflict(std::string message) {
  return cleanup::failure(ErrorCode::idempotency_conflict, std::move(message), Retry::no);
}

namespace {

// Looks at the last extension alone: `a.json` matches ".json", but `a.json.unreadable` does not,
// so a file set aside is not read as an attempt again.
bool has_extension(const std::string& name, std::string_view extension) {
  return std::filesystem::path(name).extension() == extension;
}

bool is_folder(const std::filesystem::path& path, const base::fs::Entry& entry) {
  // A directory listing may not know an entry's type; the extra status call is made just for
  // those. If it fails, the entry counts as no folder and is skipped.
  if (entry.type != base::fs::EntryType::unknown) return entry.type == base::fs::EntryType::directory;
  auto status = base::fs::link_status(path);  // a link is never followed
  return status && status->type == base::fs::FileType::directory;
}

}  // namespace

// `drafts_` is built from `options_`, not from the parameter, which has been moved from by then.
// This relies on `options_` being declared first.
ModeService::ModeService(Options options)
    : options_(std::move(options)), drafts_(options_.clock, options_.latency) {}

ModeService::~ModeService() {
  // Runs hold `this`: stop them and join before any member goes.
  runs_.request_stop();
}

std::filesystem::path ModeService::attempt_path(const base::Uuid& job_id, const base::Uuid& attempt_id) const {
  return options_.dir / job_id.to_string() / (attempt_id.to_string() + ".json");
}

std::filesystem::path ModeService::capture_path(const base::Uuid& recording_id) const {
  return options_.dir / "captures" / (recording_id.to_string() + ".json");
}

Result<std::shared_ptr<ModeService>> ModeService::open_with(Options options) {
  TRY(private_files::private_dir(options.dir));
  if (!options.limits) return std::unexpected(options.limits.error());
  // Copied out because `options` is moved into the service below.
  const auto limits = *options.limits;
  if (!options.budget) options.budget = limits::storage::StorageBudget::create(options.dir, limits, options.clock);
  std::shared_ptr<ModeService> service(new ModeService(std::move(options)));
  TRY(service->sweep());
  return service;
}

std::vector<SetAside> ModeService::set_aside() const {
  std::lock_guard g(set_aside_mutex_);
  return set_aside_;
}

void ModeService::set_aside_file(const std::filesystem::path& file, const std::string& reason) {
  auto target = file;
  // Appends to the whole name instead of replacing the extension: `a.json` becomes
  // `a.json.unreadable`.
  target += ".unreadable";
  if (auto moved = base::fs::rename_file(file, target); !moved) {
    base::log::error(fmt::format("Mode attempt {} is unreadable and could not be set aside", file.string()));
    // The file keeps its name and is not recorded, so the next listing of that job meets it again.
    return;
  }
  (void)base::fs::sync_dir(file.parent_path());
  base::log::warning(fmt::format("Mode attempt {} is unreadable ({}); set aside as {}", file.string(), reason,
                                 target.filename().string()));
  std::lock_guard g(set_aside_mutex_);
  set_aside_.push_back({target, reason});
}

Result<std::optional<ProcessingAttempt>> ModeService::read_attempt_or_set_aside(const std::filesystem::path& path) {
  auto bytes = base::fs::read_file(path);
  // A failed read is returned as an error and the file stays in place; content that does not
  // decode is what gets a file set aside.
  if (!bytes) return std::unexpected(private_files::storage(bytes.error()));
  auto attempt = base::json::read<ProcessingAttempt>(*bytes);
  if (!attempt) {
    set_aside_file(path, attempt.error().message);
    return std::optional<ProcessingAttempt>();
  }
  return std::optional<ProcessingAttempt>(std::move(*attempt));
}

// Takes no service lock: it runs inside `open_with`, before anyone else holds the service. Any
// storage error ends the sweep and makes opening fail.
Result<void> ModeService::sweep() {
  using private_files::or_storage;
  auto entries = TRY(or_storage(base::fs::list_dir(options_.dir)));
  for (const auto& entry : entries) {
    const bool captures = entry.name == "captures";
    if (!captures && !base::Uuid::parse(entry.name)) continue;
    const auto folder = options_.dir / entry.name;
    if (!is_folder(folder, entry)) continue;
    auto files = TRY(or_storage(base::fs::list_dir(folder)));
    for (const auto& file : files) {
      const auto path = folder / file.name;
      if (has_extension(file.name, ".tmp")) {
        TRY(or_storage(base::fs::remove_file(path)));
        continue;
      }
      // Snapshots in `captures` are not attempts; parsing them as such would set them aside.
      if (captures || !has_extension(file.name, ".json")) continue;
      auto attempt = TRY(read_attempt_or_set_aside(path));
      if (!attempt || !std::holds_alternative<attempt_state::Succeeded>(attempt->state)) continue;
      // An attempt that already has its digest and an empty context is not rewritten at each
      // start.
      if (!attempt->request_digest || attempt->request.context != ContextSnapshot{}) {
        TRY(retention::erase_success_context(*attempt));
        TRY(private_files::write_json(path, *attempt));
      }
      // Runs even when the attempt needed no rewrite, since an earlier process may have stopped
      // after writing the attempt but before erasing the snapshot.
      TRY(erase_completed_capture(*attempt));
    }
  }
  return {};
}

Result<std::vector<ProcessingAttempt>> ModeService::attempts(const base::Uuid& job_id) {
  TRY(options_.jobs->get(job_id));
  auto lock = lock_service();
  return attempts_locked(job_id);
}

// The caller must hold the service lock, which guards `running_` and keeps the repair from racing
// with a run being registered.
Result<std::vector<ProcessingAttempt>> ModeService::attempts_locked(const base::Uuid& job_id) {
  const auto folder = options_.dir / job_id.to_string();
  auto present = base::fs::is_present(folder);
  if (!present) return std::unexpected(storage());
  // A job without a folder has no attempts yet, which is an empty list and not an error.
  if (!*present) return std::vector<ProcessingAttempt>{};
  auto files = base::fs::list_dir(folder);
  if (!files) return std::unexpected(storage());
  std::vector<ProcessingAttempt> list;
  for (const auto& file : *files) {
    if (!has_extension(file.name, ".json")) continue;
    const auto path = folder / file.name;
    auto read = TRY(read_attempt_or_set_aside(path));
    if (!read) continue;
    auto attempt = std::move(*read);
    if (std::holds_alternative<attempt_state::Pending>(attempt.state)) {
      // Pending on disk means either in progress or abandoned; membership in `running_` decides.
      // Without this check a live run would be overwritten as interrupted.
      if (running_.contains(attempt.id)) {
        std::lock_guard g(live_mutex_);
        if (auto live = live_.find(attempt.id); live != live_.end()) attempt.diagnostics = live->second->copy();
      } else {
        repair_interrupted(attempt);
        TRY(retention::erase_success_context(attempt));
        TRY(private_files::write_json(path, attempt));
        TRY(erase_completed_capture(attempt));
      }
    }
    list.push_back(std::move(attempt));
  }
  // The id breaks ties, so the order does not depend on the directory listing: (100, b), (50, c),
  // (100, a) becomes c, a, b.
  std::stable_sort(list.begin(), list.end(), [](const ProcessingAttempt& a, const ProcessingAttempt& b) {
    if (a.created_at_ms != b.created_at_ms) return a.created_at_ms < b.created_at_ms;
    return a.id < b.id;
  });
  return list;
}

void repair_interrupted(ProcessingAttempt& attempt) {
  if (attempt.profile.kind == ModeKind::super) {
    // The result is the unprocessed input, so the selected model is cleared below: no model
    // produced this text.
    attempt.state = attempt_state::Succeeded{attempt.input_text};
    attempt.diagnostics.original_used = true;
    attempt.diagnostics.original_reason = ErrorCode::interrupted;
    attempt.diagnostics.selected_model.reset();
  } else {
    attempt.state = attempt_state::Failed{cleanup::failure(
        ErrorCode::interrupted, "Processing was interrupted. Retry explicitly; the original transcript is available.",
        Retry::yes)};
  }
}

Result<void> ModeService::erase_completed_capture(const ProcessingAttempt& attempt) {
  // The automatic attempt is recognised by having the job's own id; other attempts leave the
  // snapshot alone.
  if (!std::holds_alternative<attempt_state::Succeeded>(attempt.state) || attempt.id != attempt.job_id) return {};
  auto job = options_.jobs->get(attempt.job_id);
  if (!job) {
    // Without its recording there is no snapshot left to find, so this counts as done and does not
    // block a sweep.
    if (job.error().code == ErrorCode::recording_not_found) return {};
    return std::unexpected(job.error());
  }
  const auto path = capture_path(job->request.recording_id);
  auto present = base::fs::is_present(path);
  if (!present) return std::unexpected(private_files::storage(present.error()));
  if (!*present) return {};
  auto capture = TRY(private_files::read_json<captured::CapturedMode>(path));
  // Makes repeated calls cheap. A snapshot with empty context that is still pending goes on, so
  // that it gets closed and cannot keep waiting for a context.
  if (capture.context == ContextSnapshot{} && !capture.context_pending) return {};
  capture.context = ContextSnapshot{};
  capture.context_erased = true;
  capture.context_pending = false;
  return private_files::write_json(path, capture);
}

}  // namespace cleanup::modes::service
