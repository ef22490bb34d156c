/*
 * Deletes the mode captures whose recording no longer exists. reconcile() gathers ids from the
 * native store, the API's recordings and its jobs, and sweep_captures() removes the files that set
 * does not name. A listing that fails ends the run before the sweep, because an incomplete set
 * would delete captures still needed.
 */
#include "apps/desktop/shell/reconcile.h"

#include "apps/api/private_files/private_files.h"
#include "base/fs/entry.h"
#include "base/fs/folder.h"
#include "base/fs/status.h"
#include "base/result.h"

namespace shell {

std::expected<void, transcription::ApiError> sweep_captures(const std::filesystem::path& captures,
                                                            const std::set<base::Uuid>& keep) {
  auto present = base::fs::file_status_if_present(captures);
  if (!present) return std::unexpected(private_files::storage(present.error()));
  // A captures folder that does not exist yet is success with nothing to sweep.
  if (!*present) return {};
  auto entries = base::fs::list_dir(captures);
  if (!entries) return std::unexpected(private_files::storage(entries.error()));
  for (const auto& entry : *entries) {
    const std::filesystem::path name(entry.name);
    if (name.extension() != ".json") continue;
    auto id = base::Uuid::parse(name.stem().native());
    // A stem that is no uuid, as in "notes.json", is left alone: only files named after a
    // recording are candidates.
    if (!id || keep.contains(*id)) continue;
    // The first failed removal ends the sweep; files removed before it stay removed.
    if (auto removed = base::fs::remove_file(captures / name); !removed)
      return std::unexpected(private_files::storage(removed.error()));
  }
  return {};
}

std::expected<void, transcription::ApiError> reconcile(api::Service& service, const capture::Capture& recorder,
                                                       const storage::Store& store) {
  auto pipeline = TRY(service.pipeline());
  // Listing through the recorder lets its worker repair every recording left "capturing".
  if (auto listed = recorder.list(); !listed) return std::unexpected(private_files::storage());
  std::set<base::Uuid> keep;
  auto native = store.ids();
  if (!native) return std::unexpected(private_files::storage());
  keep.insert(native->begin(), native->end());
  for (const auto& recording : TRY(pipeline->recordings()->list())) keep.insert(recording.metadata.id);
  // A job keeps its recording's capture even when neither store lists that recording.
  for (const auto& job : TRY(pipeline->jobs()->all())) keep.insert(job.request.recording_id);
  // The mode service, once it exists, does this under its storage lock.
  return sweep_captures(pipeline->modes_dir() / "captures", keep);
}

}  // namespace shell
