// Private, atomic files of the API service, used by the recording store and the job store. A
// document on disk is always the previous complete version or the new complete version; folders
// are 0700 and new files 0600. Every failure, whatever its cause, becomes the one storage error,
// which says nothing of the cause; the cause (call, path, errno) goes to the log instead.
// Blocking; any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "apps/api/transcription/error.h"
#include "base/fs/error.h"
#include "base/fs/file.h"
#include "base/fs/read.h"
#include "base/json/codec.h"

namespace private_files {

using transcription::Result;

// "storage_failed", retryable, with the fixed sentence; the cause is dropped.
transcription::ApiError storage();
// The same error for a failed file call, whose cause is logged because the answer cannot carry it.
transcription::ApiError storage(const base::fs::Error& cause);

// `result`'s value, or the storage error with the cause logged.
template <class T>
Result<T> or_storage(base::fs::Result<T> result) {
  if (!result) return std::unexpected(storage(result.error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

// Creates the folder and missing ancestors (0700) and sets the folder itself to exactly 0700.
Result<void> private_dir(const std::filesystem::path& dir);
// Opens for writing: created 0600 when absent, truncated when present; close-on-exec.
Result<base::fs::File> private_file(const std::filesystem::path& path);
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

// Logs why a document could not be read, unless it is simply not there: callers read optional
// documents (an upload journal, a prepared stamp) and a missing one is no fault.
void log_unreadable(const base::fs::Error& cause);
void log_unparsable(const std::filesystem::path& path, const base::json::Error& cause);

// Reads the whole file and parses it strictly as T. Missing, unreadable and malformed files all
// give the storage error.
template <class T>
Result<T> read_json(const std::filesystem::path& path) {
  auto bytes = base::fs::read_file(path);
  if (!bytes) {
    log_unreadable(bytes.error());
    return std::unexpected(storage());
  }
  auto value = base::json::read<T>(*bytes);
  if (!value) {
    log_unparsable(path, value.error());
    return std::unexpected(storage());
  }
  return std::move(*value);
}

}  // namespace private_files
