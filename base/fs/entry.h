// Operations on one name in a folder: rename, remove, and a hard link that falls back to a copy.
// None flushes the folder (see sync_dir). Blocking; any thread.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "base/fs/error.h"

namespace base::fs {

// rename(2): replaces `to` in one step when it exists.
[[nodiscard]] Result<void> rename_file(const std::filesystem::path& from, const std::filesystem::path& to);
// renameat2(2) with RENAME_EXCHANGE: `a` and `b`, both present, trade places in one step, so no
// moment exists where either name is missing. EINVAL or ENOSYS where the file system cannot.
[[nodiscard]] Result<void> exchange(const std::filesystem::path& a, const std::filesystem::path& b);
// symlink(2): a new link at `link` leading to `target` as written; an existing `link` is EEXIST.
[[nodiscard]] Result<void> make_symlink(const std::string& target, const std::filesystem::path& link);
// readlink(2): where a symbolic link leads, as written in it.
[[nodiscard]] Result<std::string> read_link(const std::filesystem::path& path);
// unlink(2).
[[nodiscard]] Result<void> remove_file(const std::filesystem::path& path);
// Makes `target` a hard link to `source`; when linking fails for any reason, copies the content
// (keeping the source's permission bits, overwriting an existing target) and flushes the copy.
[[nodiscard]] Result<void> link_or_copy(const std::filesystem::path& source, const std::filesystem::path& target);
// link(2) alone: a new name for `source`; an existing `target` is an error (EEXIST), never replaced.
[[nodiscard]] Result<void> hard_link(const std::filesystem::path& source, const std::filesystem::path& target);
// Copies the content of `source` (links followed) into `target`, which must not exist yet and is
// created with `mode`, then flushes the copy. A copy whose own steps fail is removed; a target that
// was already there is left alone (EEXIST).
[[nodiscard]] Result<void> copy_new(const std::filesystem::path& source, const std::filesystem::path& target, mode_t mode);

}  // namespace base::fs
