/*
 * Wraps the base file functions so that callers see one storage error in place of each cause.
 * Every wrapper makes a single base call and passes on success or that error; the fixed modes 0700
 * and 0600 are set here, so callers cannot choose others.
 */
#include "apps/api/recordings/disk.h"

namespace recordings::disk {

transcription::ApiError storage() {
  return transcription::failure(
      transcription::ErrorCode::storage_failed,
      "Storage operation failed; check free space and data-directory permissions. Retained audio is not removed.",
      true);
}

namespace {

Result<void> mapped(const base::fs::Result<void>& r) {
  if (!r) return std::unexpected(storage());
  return {};
}

}  // namespace

Result<void> private_dir(const std::filesystem::path& dir) { return mapped(base::fs::make_dir(dir, 0700)); }

Result<base::fs::UniqueFd> private_file(const std::filesystem::path& path) {
  auto fd = base::fs::open_for_write(path, 0600);
  if (!fd) return std::unexpected(storage());
  // Moves the descriptor out of the result, so the caller now owns it.
  return std::move(*fd);
}

// Does not sync the folder itself; a caller that needs the rename to survive a power loss follows
// it with `sync_dir` on the parent.
Result<void> replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  return mapped(base::fs::rename_file(from, to));
}

Result<void> sync_dir(const std::filesystem::path& dir) { return mapped(base::fs::sync_dir(dir)); }

Result<void> link_or_copy(const std::filesystem::path& source, const std::filesystem::path& target) {
  return mapped(base::fs::link_or_copy(source, target));
}

Result<void> write_bytes(const std::filesystem::path& target, std::string_view bytes) {
  return mapped(base::fs::write_file_atomically(target, bytes, 0600));
}

}  // namespace recordings::disk
