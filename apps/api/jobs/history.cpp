#include <set>
#include <system_error>

#include "apps/api/cleanup/failure.h"
#include "apps/api/jobs/runtime.h"
#include "apps/api/latency/active.h"
#include "apps/api/limits/errors.h"
#include "apps/api/recordings/disk.h"
#include "base/result.h"

namespace jobs::runtime {

namespace {

// Removes every recording folder (saved or partial) named by a UUID; other entries, and anything
// that is not a folder itself, stay. The number of distinct recording ids removed.
Result<std::uint64_t> remove_recording_folders(const std::filesystem::path& root) {
  std::error_code ec;
  std::vector<std::filesystem::path> doomed;
  std::set<base::Uuid> ids;
  std::filesystem::directory_iterator it(root, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory) return 0;
    return std::unexpected(recordings::disk::storage());
  }
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected(recordings::disk::storage());
    std::string name = it->path().filename().string();
    if (name.ends_with(".uploading")) name.resize(name.size() - std::string_view(".uploading").size());
    auto id = base::Uuid::parse(name);
    std::error_code type_ec;
    if (!id || !it->is_directory(type_ec) || it->is_symlink(type_ec)) continue;
    ids.insert(*id);
    doomed.push_back(it->path());
  }
  for (const auto& dir : doomed) TRY(recordings::disk::remove_tree(dir));
  return ids.size();
}

}  // namespace

Result<std::pair<std::uint64_t, std::uint64_t>> Pipeline::delete_history() {
  using Counts = std::pair<std::uint64_t, std::uint64_t>;
  auto counts = jobs_->with_locked<Counts>([&](disk::FileJobStore::Locked& locked) -> Result<Counts> {
    for (const auto& job : locked.jobs())
      if (disk::unfinished(job.status))
        return std::unexpected(cleanup::failure(transcription::ErrorCode::idempotency_conflict,
                                                "Wait for transcription to finish before deleting history.", true));
    // Every guard that may refuse is taken before anything is destroyed, so a refusal leaves the
    // history (and its latency measurements) whole.
    auto gate = recordings_->try_maintenance();
    if (!gate) return std::unexpected(limits::busy("An upload is active; retry history deletion later."));

    locked.drop_index();
    latency::measurements::erase(jobs_->latency_path(), {});
    disk::FileJobStore::SourceInvalidation invalidation(*jobs_);
    auto recordings = TRY(remove_recording_folders(recordings_->root()));
    for (const auto& job : locked.jobs()) TRY(locked.remove(job.id));
    return Counts{recordings, locked.jobs().size()};
  });
  if (!counts) return std::unexpected(std::move(counts).error());

  TRY(recordings::disk::remove_tree(previews_dir_));
  TRY(recordings::disk::private_dir(previews_dir_));
  for (const auto& provider : providers_) provider->clear_preview();
  budget_->remeasure();
  return *counts;
}

}  // namespace jobs::runtime
