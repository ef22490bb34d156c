#include <set>

#include "apps/api/jobs/runtime.h"
#include "apps/api/transcription/error.h"
#include "apps/api/latency/active.h"
#include "apps/api/limits/errors.h"
#include "apps/api/private_files/private_files.h"
#include "base/fs/folder.h"
#include "base/fs/status.h"
#include "base/result.h"

namespace jobs::runtime {

namespace {

// Removes every recording folder (saved or partial) named by a UUID; other entries, and anything
// that is not a folder itself, stay. The number of distinct recording ids removed.
Result<std::uint64_t> remove_recording_folders(const std::filesystem::path& root) {
  std::vector<std::filesystem::path> doomed;
  std::set<base::Uuid> ids;
  auto entries = base::fs::list_dir(root);
  if (!entries) {
    if (entries.error().code == ENOENT) return 0;
    return std::unexpected(private_files::storage(entries.error()));
  }
  for (const auto& entry : *entries) {
    std::string name = entry.name;
    if (name.ends_with(".uploading")) name.resize(name.size() - std::string_view(".uploading").size());
    auto id = base::Uuid::parse(name);
    if (!id) continue;
    auto st = base::fs::link_status(root / entry.name);
    if (!st || st->type != base::fs::FileType::directory) continue;
    ids.insert(*id);
    doomed.push_back(root / entry.name);
  }
  for (const auto& dir : doomed) TRY(recordings::disk::remove_tree(dir));
  return ids.size();
}

// The listed recordings' folders, saved and partial. A missing path is skipped; anything there
// that is not a folder itself is never followed and ends the purge. Both paths of a recording are
// looked at before either is removed, so a recording is purged whole or not at all.
Result<void> purge_recording_folders(recordings::disk::FileRecordingStore& store, const std::vector<base::Uuid>& ids) {
  for (const auto& id : ids) {
    std::vector<std::filesystem::path> folders;
    for (const auto& path : {store.dir(id), store.partial(id)}) {
      auto st = TRY(private_files::or_storage(base::fs::link_status_if_present(path)));
      if (!st) continue;
      if (st->type != base::fs::FileType::directory)
        return std::unexpected(transcription::failure(transcription::ErrorCode::storage_failed,
                                                "Unexpected recording storage entry; retained history was not followed.",
                                                transcription::Retry::no));
      folders.push_back(path);
    }
    for (const auto& folder : folders) TRY(recordings::disk::remove_tree(folder));
  }
  return private_files::sync_dir(store.root());
}

// The common refusal of history deletion and storage clearing: any unfinished job anywhere.
Result<void> refuse_unfinished(const std::vector<transcription::Job>& jobs, const char* message) {
  for (const auto& job : jobs)
    if (disk::unfinished(job.status))
      return std::unexpected(transcription::failure(transcription::ErrorCode::idempotency_conflict, message, transcription::Retry::yes));
  return {};
}

transcription::ApiError upload_active() { return limits::busy("An upload is active; retry history deletion later."); }

// The live-preview slot, held until the operation ends so that no preview reads audio being
// removed and every preview posted meanwhile is turned away; nothing where no preview can run.
Result<std::optional<base::sync::Permit>> pause_previews(const Options& options) {
  if (!options.pause_previews) return std::nullopt;
  return TRY(options.pause_previews());
}

}  // namespace

Result<std::pair<std::uint64_t, std::uint64_t>> Pipeline::delete_history() {
  using Counts = std::pair<std::uint64_t, std::uint64_t>;
  // Held until the deletion ends, so that no batch is planned or started meanwhile.
  auto batches = TRY(batch_service());
  auto batch_guard = TRY(batches->begin_deletion());
  auto previews = TRY(pause_previews(options_));
  auto counts = jobs_->with_locked<Counts>([&](disk::FileJobStore::Locked& locked) -> Result<Counts> {
    TRY(refuse_unfinished(locked.jobs(), "Wait for transcription to finish before deleting history."));
    // Every guard that may refuse is taken before anything is destroyed, so a refusal leaves the
    // history (and its latency measurements) whole.
    auto gate = recordings_->try_maintenance();
    if (!gate) return std::unexpected(upload_active());
    auto uploads = recordings_->upload_lock(recordings::disk::UploadLock::try_only);
    if (!uploads.owns_lock())
      return std::unexpected(transcription::failure(transcription::ErrorCode::idempotency_conflict,
                                              "An audio upload is active; wait before deleting history.", transcription::Retry::yes));

    locked.drop_index();
    latency::measurements::erase(latency(), jobs_->latency_path(), {});
    disk::FileJobStore::SourceInvalidation invalidation(*jobs_);
    auto recordings = TRY(remove_recording_folders(recordings_->root()));
    for (const auto& job : locked.jobs()) TRY(locked.remove(job.id));
    return Counts{recordings, locked.jobs().size()};
  });
  if (!counts) return std::unexpected(std::move(counts).error());

  TRY(batches->clear_all());
  TRY(recordings::disk::remove_tree(previews_dir_));
  TRY(private_files::private_dir(previews_dir_));
  for (const auto& provider : providers_) provider->clear_preview();
  budget_->remeasure();
  return *counts;
}

Result<void> Pipeline::clear_selected_storage(const std::vector<base::Uuid>& recording_ids, Clear what) {
  auto batches = TRY(batch_service());
  auto batch_guard = TRY(batches->begin_deletion());
  auto previews = TRY(pause_previews(options_));
  auto cleared = jobs_->with_locked<std::monostate>([&](disk::FileJobStore::Locked& locked) -> Result<std::monostate> {
    TRY(refuse_unfinished(locked.jobs(), "Wait for transcription to finish before clearing storage."));
    const std::set<base::Uuid> listed(recording_ids.begin(), recording_ids.end());
    std::vector<base::Uuid> doomed_jobs;
    for (const auto& job : locked.jobs())
      if (listed.contains(job.request.recording_id)) doomed_jobs.push_back(job.id);
    disk::FileJobStore::SourceInvalidation invalidation(*jobs_);

    if (what == Clear::audio) {
      // Only the audio goes; the store's own deletion keeps each recording's record.
      for (const auto& id : recording_ids)
        if (recordings_->get(id)) TRY(recordings_->remove(id));
      return std::monostate{};
    }
    // The gate refuses while an upload runs, before anything is destroyed; the writing step that
    // may still hold the upload lock is short, so it is waited for.
    auto gate = recordings_->try_maintenance();
    if (!gate) return std::unexpected(upload_active());
    {
      auto uploads = recordings_->upload_lock(recordings::disk::UploadLock::wait);
      locked.drop_index();
      latency::measurements::erase(latency(), jobs_->latency_path(), recording_ids);
      TRY(purge_recording_folders(*recordings_, recording_ids));
    }
    for (const auto& id : doomed_jobs) TRY(locked.remove(id));
    return std::monostate{};
  });
  if (!cleared) return std::unexpected(std::move(cleared).error());
  // Saved audio alone leaves the transcripts that batch versions rest on.
  if (what == Clear::history) TRY(batches->clear_selected(recording_ids));

  for (const auto& provider : providers_) provider->clear_preview();
  budget_->remeasure();
  return {};
}

}  // namespace jobs::runtime
