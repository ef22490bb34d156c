/*
 * Wraps the base file operations so that their failures come back as one fixed, retryable storage
 * error. The wrappers pass their result through or_storage, which calls the overload of storage
 * that logs the cause before dropping it; the two log functions at the end do the same for
 * read_json.
 */
#include "apps/api/private_files/private_files.h"

#include <cerrno>

#include <fmt/format.h>

#include "base/fs/atomic_file.h"
#include "base/fs/entry.h"
#include "base/fs/folder.h"
#include "base/log/log.h"

namespace private_files {

transcription::ApiError storage() {
  return transcription::failure(
      transcription::ErrorCode::storage_failed,
      "Storage operation failed; check free space and data-directory permissions. Retained audio is not removed.",
      transcription::Retry::yes);
}

// The cause must be logged here, because the returned error has no place for it and callers cannot
// recover it.
transcription::ApiError storage(const base::fs::Error& cause) {
  base::fs::log_cause("private files: storage failed", cause);
  return storage();
}

Result<void> private_dir(const std::filesystem::path& dir) { return or_storage(base::fs::make_private_dir(dir)); }

Result<base::fs::File> private_file(const std::filesystem::path& path) {
  return or_storage(base::fs::File::create_private(path));
}

Result<void> replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  return or_storage(base::fs::rename_file(from, to));
}

Result<void> sync_dir(const std::filesystem::path& dir) { return or_storage(base::fs::sync_dir(dir)); }

Result<void> link_or_copy(const std::filesystem::path& source, const std::filesystem::path& target) {
  return or_storage(base::fs::link_or_copy(source, target));
}

Result<void> write_bytes(const std::filesystem::path& target, std::string_view bytes) {
  return or_storage(base::fs::write_file_atomically(target, bytes, 0600));
}

void log_unreadable(const base::fs::Error& cause) {
  // Only ENOENT is silent; a permission error, for instance, is still logged.
  if (cause.code != ENOENT) base::fs::log_cause("private files: cannot read document", cause);
}

// The path is added here because a parse error knows the place inside the document, not which file
// it came from.
void log_unparsable(const std::filesystem::path& path, const base::json::Error& cause) {
  base::log::warning(fmt::format("private files: cannot parse {}: {}", path.string(), cause.with_path()));
}

}  // namespace private_files
