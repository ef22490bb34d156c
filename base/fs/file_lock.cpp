/*
 * Takes flock(2) on a descriptor opened for this lock alone, then moves that descriptor into the
 * FileLock, which unlocks it on release.
 */
#include "base/fs/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace base::fs {

Result<std::optional<FileLock>> FileLock::try_acquire(const std::filesystem::path& path) {
  auto file = File::open(path, O_RDWR | O_CREAT, 0600);
  if (!file) return std::unexpected(std::move(file).error());
  while (::flock(file->fd(), LOCK_EX | LOCK_NB) != 0) {
    // Held elsewhere is a successful Result around an empty optional, apart from real failures.
    if (errno == EWOULDBLOCK) return std::optional<FileLock>();
    if (errno != EINTR) return std::unexpected(error_from_errno("flock", path));
  }
  return std::optional<FileLock>(FileLock(std::move(*file)));
}

void FileLock::release() {
  if (file_) ::flock(file_.fd(), LOCK_UN);
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    // Lets go of the lock held so far before its file is replaced.
    release();
    file_ = std::move(other.file_);
  }
  return *this;
}

FileLock::~FileLock() { release(); }

}  // namespace base::fs
