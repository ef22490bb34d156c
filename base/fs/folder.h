// Folders: the one maker of private folders, listing, removal of a whole tree, and the flush that
// makes a folder's new names durable. Blocking; any thread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/fs/error.h"
#include "base/fs/status.h"

namespace base::fs {

// Creates `dir` and its missing ancestors, each 0700, then sets `dir` itself to exactly 0700
// (following a symbolic link); existing ancestors keep their mode. An existing folder is fine; an
// existing non-folder is an error (ENOTDIR). Files kept in private folders are made with
// File::create_private or write_file_atomically's default mode, 0600.
[[nodiscard]] Result<void> make_private_dir(const std::filesystem::path& dir);

// Judges one component of a folder being made private, as it is once made or found: its path, what
// lstat says of it, and whether it is the folder itself. An error refuses the folder; nothing below
// that component is created.
using ComponentCheck =
    std::function<Result<void>(const std::filesystem::path& component, const Status& status, bool last)>;

// make_private_dir for callers with a policy on the whole path: each component is checked before
// the next is made, and the folder itself is then opened without following a link and set to 0700
// through that open folder, which must be the very folder checked (EAGAIN otherwise), so nothing
// swapped in meanwhile is ever changed.
[[nodiscard]] Result<void> make_private_dir(const std::filesystem::path& dir, const ComponentCheck& check);

// One new folder (mkdir(2)): an existing one is an error (EEXIST). For folders whose creation
// must be exclusive; the umask applies to `mode`.
[[nodiscard]] Result<void> create_dir(const std::filesystem::path& dir, mode_t mode);

// Opens the folder read-only and flushes it, making renames and creations inside it durable.
[[nodiscard]] Result<void> sync_dir(const std::filesystem::path& dir);

// What readdir(2) says of an entry; `unknown` where the file system does not tell (ask
// link_status then).
enum class EntryType { regular, directory, symlink, other, unknown };

struct Entry {
  std::string name;
  EntryType type = EntryType::unknown;
};

// The folder's entries but "." and "..", in directory order. A missing folder is an error
// (ENOENT), so callers decide whether that means empty.
[[nodiscard]] Result<std::vector<Entry>> list_dir(const std::filesystem::path& dir);

// Removes `path` and, for a folder, everything inside, never following a symbolic link. The number
// of entries removed; a missing path is 0, no error.
[[nodiscard]] Result<std::uint64_t> remove_tree(const std::filesystem::path& path);

}  // namespace base::fs
