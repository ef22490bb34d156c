// Private, atomic files of the API service. A document on disk is always the previous complete
// version or the new complete version; folders are 0700 and new files 0600. Every failure, whatever
// its cause, becomes the one storage error, which says nothing of the cause. Blocking; any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "apps/api/transcription/error.h"
#include "base/fs/atomic_file.h"
#include "base/fs/file.h"
#include "base/json/codec.h"

namespace recordings::disk {

using transcription::Result;

// "storage_failed", retryable, with the fixed sentence; the cause is dropped.
transcription::ApiError storage();

// Creates the folder and missing ancestors (0700) and sets the folder itself to exactly 0700.
Result<void> private_dir(const std::filesystem::path& dir);
// Opens for writing: created 0600 when absent, truncated when present; close-on-exec.
Result<base::fs::UniqueFd> private_file(const std::filesystem::path& path);
// One rename over the target.
Result<void> replace_file(const std::filesystem::path& from, const std::filesystem::path& to);
Result<void> sync_dir(const std::filesystem::path& dir);
Result<void> link_or_copy(const std::filesystem::path& source, const std::filesystem::path& target);

// Writes the compact bytes atomically (temporary beside the target, flush, rename, flush folder).
Result<void> write_bytes(const std::filesystem::path& target, std::string_view bytes);

template <class T>
Result<void> write_json(const std::filesystem::path& target, const T& record) {
  return write_bytes(target, base::json::to_text(record));
}

// Reads the whole file and parses it strictly as T. Missing, unreadable and malformed files all
// give the storage error.
template <class T>
Result<T> read_json(const std::filesystem::path& path) {
  auto bytes = base::fs::read_file(path);
  if (!bytes) return std::unexpected(storage());
  auto value = base::json::read<T>(*bytes);
  if (!value) return std::unexpected(storage());
  return std::move(*value);
}

}  // namespace recordings::disk
