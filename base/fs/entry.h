// Operations on one name in a folder: rename, remove, and a hard link that falls back to a copy.
// None flushes the folder (see sync_dir). Blocking; any thread.
#pragma once

#include <filesystem>
#include <string>

#include "base/fs/error.h"

namespace base::fs {

// rename(2): replaces `to` in one step when it exists.
Result<void> rename_file(const std::filesystem::path& from, const std::filesystem::path& to);
// readlink(2): where a symbolic link leads, as written in it.
Result<std::string> read_link(const std::filesystem::path& path);
// unlink(2).
Result<void> remove_file(const std::filesystem::path& path);
// Makes `target` a hard link to `source`; when linking fails for any reason, copies the content
// (keeping the source's permission bits, overwriting an existing target) and flushes the copy.
Result<void> link_or_copy(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace base::fs
