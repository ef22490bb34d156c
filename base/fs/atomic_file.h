// Atomic replacement of a file's content: a reader sees the old or the new content, never a mix.
// The temporary file lives beside the target, is flushed, renamed over the target, and the folder
// is flushed so the rename itself survives a crash. Blocks on disk I/O; any thread.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "base/fs/error.h"

namespace base::fs {

// The temporary name for `target`: its last extension replaced by "<uuid>.tmp" ("settings.json" ->
// "settings.<uuid>.tmp", "audio" -> "audio.<uuid>.tmp"; a leading dot is not an extension).
std::filesystem::path temporary_path_for(const std::filesystem::path& target);

// Writes `bytes` to `target` atomically. A new file is created with `mode` (the umask may remove
// bits); the default is the private file's 0600. On failure the target keeps its old content and
// the temporary file is removed.
[[nodiscard]] Result<void> write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                                   mode_t mode = 0600);

// The steps under write_file_atomically, for files whose temporary name is fixed by their format:
// writes `bytes` to `temp` (created with `mode` or truncated), flushes it and renames it over
// `target`. Neither removes `temp` on failure nor flushes the folder.
[[nodiscard]] Result<void> replace_through(const std::filesystem::path& temp, const std::filesystem::path& target,
                             std::string_view bytes, mode_t mode);

}  // namespace base::fs
