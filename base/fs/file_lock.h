// An exclusive advisory lock on a file (created 0600 if absent; its content is never touched), held
// until destruction or the process's death, so a lock file left by a dead process blocks nobody.
// Blocking on the open only; any thread.
#pragma once

#include <filesystem>
#include <optional>

#include "base/fs/error.h"
#include "base/fs/file.h"

namespace base::fs {

class FileLock {
 public:
  // Nothing when another open file holds the lock; an error when the file cannot be opened.
  [[nodiscard]] static Result<std::optional<FileLock>> try_acquire(const std::filesystem::path& path);
  FileLock(FileLock&&) noexcept = default;
  FileLock& operator=(FileLock&&) noexcept;
  ~FileLock();

 private:
  explicit FileLock(File file) : file_(std::move(file)) {}
  void release();
  File file_;
};

}  // namespace base::fs
