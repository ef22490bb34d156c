#pragma once
// The desktop's small storage helpers: its one storage failure sentence and
// the atomic JSON file write every desktop state file goes through.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/fs/error.h"

namespace storage {

inline constexpr std::string_view kDiskFailure = "Recording storage failed; saved audio is retained.";

// The failure sentence for any I/O error. The sentence cannot carry the error's detail, so the
// call, path and errno go to the log.
std::string disk(const base::fs::Error& cause);

// Replaces `target` with `json` (compact JSON text) atomically and durably:
// a reader sees the old or the new document, never a mix. A temporary file
// beside it (the target's extension replaced by a fresh UUID and ".tmp") is
// created exclusively, written, flushed and renamed over the target, then the
// folder is flushed. On failure the temporary file is removed and the
// sentence of kDiskFailure is returned (also when only the final folder flush
// failed, though the target has then been replaced). Blocks on disk I/O; any
// thread; concurrent writers of one target each use their own temporary and
// the last rename wins.
std::expected<void, std::string> atomic_json(const std::filesystem::path& target, std::string_view json);

}  // namespace storage
