/*
 * Keeps one mode snapshot file per recording and carries it from binding to removal. bind_capture
 * writes it, complete_context_capture fills in a context that came later, and the discard and
 * reconcile methods delete it. The public operations take the service lock, while read_capture,
 * write_capture and remove_capture take none and rely on their callers here holding it. Space is
 * reserved from the budget before a snapshot is written. Erasing a recording's context also
 * rewrites the attempts of its jobs, and history deletion hands the lock itself to the caller.
 */
#include "apps/api/cleanup/modes/captured.h"

#include "apps/api/cleanup/failure/failure.h"
#include "apps/api/cleanup/modes/processing.h"
#include "apps/api/cleanup/modes/retention.h"
#include "apps/api/cleanup/modes/service.h"
#include "apps/api/latency/trace.h"
#include "apps/api/private_files/private_files.h"
#include "base/fs/entry.h"
#include "base/fs/folder.h"
#include "base/fs/status.h"
#include "base/result.h"

namespace cleanup::modes::captured {

using transcription::ErrorCode;
using transcription::Retry;

transcription::ApiError storage() {
  return cleanup::failure(ErrorCode::storage_failed,
                          "Mode snapshot storage is unavailable. Saved audio and transcripts are retained.", Retry::yes);
}

}  // namespace cleanup::modes::captured

namespace cleanup::modes::service {

using transcription::ErrorCode;
using transcription::Retry;

namespace {

// Indexes the JSON name table by enumerator value, so the names must stand in the order of the
// enumerators.
std::string_view kind_name(ModeKind kind) {
  return base::json::Enum<ModeKind>::names[static_cast<std::size_t>(kind)];
}

// Snapshot writes grow the file: reserve its length plus some slack for the path.
constexpr std::uint64_t kCaptureSlack = 16'384;

}  // namespace

// A missing file is a normal answer, an empty optional. A failure to read the file is passed on as
// an error and not taken for a missing snapshot, so bind_capture stops instead of writing over it.
Result<std::optional<captured::CapturedMode>> ModeService::read_capture(const base::Uuid& recording_id) {
  const auto path = capture_path(recording_id);
  auto present = base::fs::is_present(path);
  if (!present) return std::unexpected(captured::storage());
  if (!*present) return std::optional<captured::CapturedMode>();
  return std::optional(TRY(private_files::read_json<captured::CapturedMode>(path)));
}

Result<void> ModeService::write_capture(const captured::CapturedMode& capture) {
  const auto path = capture_path(capture.recording_id);
  const auto text = base::json::to_text(capture);
  // The named local keeps the reservation alive until the write has returned. A text of 2,000
  // bytes reserves 18,384. Since this comes first, a refused reservation leaves no folder or file
  // behind.
  auto reservation = TRY(options_.budget->reserve(path, options_.dir, text.size() + kCaptureSlack));
  TRY(private_files::private_dir(path.parent_path()));
  return private_files::write_bytes(path, text);
}

// Binding is repeatable: the same arguments return the stored snapshot, different ones are
// refused. The repeat returns early, so validation, warming and the draft belong to the first
// binding only.
Result<captured::CapturedMode> ModeService::bind_capture(const base::Uuid& recording_id, const ModeProfile& profile,
                                                         const ContextSnapshot& context, bool context_pending) {
  auto lock = lock_service();
  captured::CapturedMode capture{recording_id, profile, ContextSnapshot{}, false, context_pending};
  // A pending context is stored as empty, whatever was passed in. Otherwise a context that the
  // policy refuses fails the binding, unlike in complete_context_capture.
  if (!context_pending) capture.context = TRY(processing::permitted_context(profile, context));
  if (auto stored = TRY(read_capture(recording_id))) {
    // Compares the written form, flags included. A recording bound as pending and since completed
    // holds false for context_pending, so binding it again as pending is refused.
    if (base::json::to_text(*stored) != base::json::to_text(capture))
      return std::unexpected(cleanup::failure(ErrorCode::invalid_request,
                                              "This recording already has a different mode snapshot.", Retry::no));
    detail(recording_id, "mode", base::json::Value(std::string(kind_name(profile.kind))));
    return std::move(*stored);
  }
  const auto path = capture_path(recording_id);
  const auto text = base::json::to_text(capture);
  {
    auto reservation = TRY(options_.budget->reserve(path, options_.dir, text.size() + kCaptureSlack));
    // Runs before the folder and the file are made, so an invalid profile leaves nothing on disk.
    TRY(validate_profile(profile, *options_.models));
    TRY(private_files::private_dir(path.parent_path()));
    TRY(private_files::write_bytes(path, text));
  }
  detail(recording_id, "mode", base::json::Value(std::string(kind_name(profile.kind))));
  if (profile.kind != ModeKind::regular) {
    if (profile.text_model) options_.processor->warm(*profile.text_model);
    if (profile.fallback_model) options_.processor->warm(*profile.fallback_model);
  }
  if (profile.kind == ModeKind::super && profile.process_while_speaking) drafts_.begin(recording_id);
  return capture;
}

Result<std::optional<captured::CapturedMode>> ModeService::captured_mode(const base::Uuid& recording_id) {
  auto lock = lock_service();
  return read_capture(recording_id);
}

// Takes no lock of its own because captured_mode does, and locking the same std::mutex twice on
// one thread would deadlock. A recording without a snapshot answers false.
std::expected<bool, transcription::ApiError> ModeService::context_pending(const base::Uuid& recording_id) {
  auto capture = TRY(captured_mode(recording_id));
  return capture && capture->context_pending;
}

Result<bool> ModeService::complete_context_capture(const base::Uuid& recording_id,
                                                   const std::optional<ContextSnapshot>& context) {
  {
    auto lock = lock_service();
    auto stored = TRY(read_capture(recording_id));
    // False means that nothing changed: there is no snapshot, its context was already settled, or
    // it was erased. A second delivery therefore cannot replace the first.
    if (!stored || !stored->context_pending || stored->context_erased) return false;
    std::optional<ContextSnapshot> kept;
    if (context) {
      // A refused context is dropped, not reported: the dictation goes on without it.
      if (auto filtered = processing::permitted_context(stored->profile, *context)) kept = std::move(*filtered);
    }
    stored->context_pending = false;
    // An absent context and a refused one end the same way, with an empty context marked as
    // erased. A context that passed the filter is stored with the mark off, even if all its values
    // are empty.
    stored->context_erased = !kept.has_value();
    stored->context = kept.value_or(ContextSnapshot{});
    TRY(write_capture(*stored));
  }
  // Reached only once the new snapshot is written and the lock has been released.
  notify_completion();
  return true;
}

// Called with the lock held. Removing a snapshot that is not there succeeds, so the call can be
// repeated.
Result<void> ModeService::remove_capture(const base::Uuid& recording_id) {
  drafts_.discard(recording_id);
  const auto path = capture_path(recording_id);
  if (auto removed = base::fs::remove_file(path); !removed && removed.error().code != ENOENT)
    return std::unexpected(private_files::storage(removed.error()));
  // Comes before the sweep of temporary files, so a failure there does not hold back the notice
  // that the snapshot is gone.
  notify_completion();
  const auto folder = path.parent_path();
  auto present = base::fs::is_present(folder);
  if (!present) return std::unexpected(private_files::storage(present.error()));
  if (!*present) return {};
  auto entries = TRY(private_files::or_storage(base::fs::list_dir(folder)));
  const auto prefix = recording_id.to_string() + ".";
  for (const auto& entry : entries) {
    // Takes only this recording's temporary files: the name must begin with the id and a dot and
    // end in `.tmp`.
    if (!entry.name.starts_with(prefix) || std::filesystem::path(entry.name).extension() != ".tmp") continue;
    TRY(private_files::or_storage(base::fs::remove_file(folder / entry.name)));
  }
  return {};
}

Result<void> ModeService::discard_capture(const base::Uuid& recording_id) {
  auto lock = lock_service();
  return remove_capture(recording_id);
}

// Deletes the snapshots whose recording is not in `keep`; an empty set removes them all. Files
// that are not `.json` or whose stem is not a UUID are left alone. Unlike remove_capture, it
// neither discards drafts nor notifies. It stops at the first failure, and earlier deletions
// stand.
Result<void> ModeService::reconcile_captures(const std::set<base::Uuid>& keep) {
  auto lock = lock_service();
  const auto folder = options_.dir / "captures";
  auto present = base::fs::file_status_if_present(folder);
  if (!present) return std::unexpected(private_files::storage(present.error()));
  if (!*present) return {};
  auto entries = base::fs::list_dir(folder);
  if (!entries) return std::unexpected(private_files::storage(entries.error()));
  for (const auto& entry : *entries) {
    const std::filesystem::path name(entry.name);
    if (name.extension() != ".json") continue;
    auto id = base::Uuid::parse(name.stem().native());
    if (!id || keep.contains(*id)) continue;
    if (auto removed = base::fs::remove_file(folder / name); !removed)
      return std::unexpected(private_files::storage(removed.error()));
  }
  return {};
}

Result<void> ModeService::discard_recording_context(const base::Uuid& recording_id,
                                                    const std::vector<base::Uuid>& job_ids) {
  auto lock = lock_service();
  // Everything is read and checked before anything is written: a run still in progress refuses
  // the whole erasure, so no attempt is left half erased.
  std::vector<std::pair<std::filesystem::path, ProcessingAttempt>> attempts;
  std::vector<std::filesystem::path> leftovers;
  for (const auto& job_id : job_ids) {
    const auto folder = options_.dir / job_id.to_string();
    auto present = base::fs::is_present(folder);
    if (!present) return std::unexpected(private_files::storage(present.error()));
    if (!*present) continue;
    for (const auto& file : TRY(private_files::or_storage(base::fs::list_dir(folder)))) {
      const auto path = folder / file.name;
      const auto extension = std::filesystem::path(file.name).extension();
      // Only noted here, because a running attempt found later must still be able to refuse with
      // nothing touched.
      if (extension == ".tmp") leftovers.push_back(path);
      if (extension != ".json") continue;
      auto attempt = TRY(read_attempt_or_set_aside(path));
      if (!attempt) continue;
      if (running_.contains(attempt->id))
        return std::unexpected(conflict("Wait for text processing to finish before discarding context."));
      attempts.emplace_back(path, std::move(*attempt));
    }
  }
  for (auto& [path, attempt] : attempts) {
    // The digest keeps a later start with the same operation id comparable once the context is gone.
    if (!attempt.request_digest) attempt.request_digest = TRY(retention::digest(attempt.request));
    attempt.request.context = ContextSnapshot{};
    TRY(private_files::write_json(path, attempt));
  }
  for (const auto& path : leftovers) TRY(private_files::or_storage(base::fs::remove_file(path)));
  // The snapshot goes last, so an error in any step above leaves it in place.
  return remove_capture(recording_id);
}

// Returns the held lock, so the service stays closed to other operations until the caller lets go
// of it. Calling a method that locks from the same thread meanwhile would deadlock. Drafts are
// cleared only after the check for running attempts, so a refusal keeps them.
Result<std::unique_lock<std::mutex>> ModeService::begin_history_deletion() {
  auto lock = lock_service();
  if (!running_.empty())
    return std::unexpected(cleanup::failure(ErrorCode::provider_unavailable,
                                            "Wait for text processing to finish before deleting history.", Retry::yes));
  drafts_.clear();
  return lock;
}

}  // namespace cleanup::modes::service
