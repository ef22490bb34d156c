// What stat(2) tells of a path, wrapped once. Blocking; any thread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>

#include "base/fs/error.h"

namespace base::fs {

enum class FileType { regular, directory, symlink, other };

struct Status {
  FileType type = FileType::other;
  std::uint64_t size = 0;
  mode_t mode = 0;  // permission bits, sticky bit included (07777)
  uid_t owner = 0;
  std::uint64_t links = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  // Last modification in nanoseconds since the Unix epoch; nothing when it lies before the epoch.
  std::optional<std::uint64_t> modified_ns;
};

// realpath(3): the absolute path with every symbolic link, "." and ".." resolved; the path must
// name something.
[[nodiscard]] Result<std::filesystem::path> canonical(const std::filesystem::path& path);

// stat(2): a symbolic link is followed.
[[nodiscard]] Result<Status> file_status(const std::filesystem::path& path);
// lstat(2): a symbolic link is described itself.
[[nodiscard]] Result<Status> link_status(const std::filesystem::path& path);
// file_status and link_status, with nothing when the path names nothing (ENOENT, or ENOTDIR where
// a component is not a folder; for file_status also a link that leads nowhere).
[[nodiscard]] Result<std::optional<Status>> file_status_if_present(const std::filesystem::path& path);
[[nodiscard]] Result<std::optional<Status>> link_status_if_present(const std::filesystem::path& path);
// Whether the path names anything, a dangling link included.
[[nodiscard]] Result<bool> is_present(const std::filesystem::path& path);

}  // namespace base::fs
