// File-system calls wrapped once, each keeping the call's name, path and errno in its error.
// Blocking; any thread.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace base::fs {

struct Error {
  std::string op;    // the system call or step that failed
  std::string path;
  int code = 0;      // errno, or 0 for failures that are not system calls
  std::string describe() const;
};

template <class T>
using Result = std::expected<T, Error>;

// An owned file descriptor, closed on destruction.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int get() const { return fd_; }
  int release() { int fd = fd_; fd_ = -1; return fd; }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes now, reporting a failed close (which can carry a delayed write error).
  Result<void> close(const std::filesystem::path& path);

 private:
  int fd_ = -1;
};

// An exclusive advisory lock on a file (created 0600 if absent; its content is never touched), held
// until destruction or the process's death, so a lock file left by a dead process blocks nobody.
class FileLock {
 public:
  // Nothing when another open file holds the lock; an error when the file cannot be opened.
  static Result<std::optional<FileLock>> try_acquire(const std::filesystem::path& path);
  FileLock(FileLock&&) noexcept = default;
  FileLock& operator=(FileLock&&) noexcept = default;
  ~FileLock();

 private:
  explicit FileLock(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

Error error_from_errno(std::string op, const std::filesystem::path& path);

// Creates `dir` and missing ancestors with `mode`, then sets `dir` itself to exactly `mode`
// (following a symbolic link). An existing non-folder is a failure.
Result<void> make_dir(const std::filesystem::path& dir, mode_t mode = 0700);
// Opens for writing, creating with `mode` or truncating; close-on-exec.
Result<UniqueFd> open_for_write(const std::filesystem::path& path, mode_t mode = 0600);
Result<UniqueFd> open_for_read(const std::filesystem::path& path);
Result<void> write_all(int fd, std::string_view bytes, const std::filesystem::path& path);
Result<void> sync_fd(int fd, const std::filesystem::path& path);
// Opens the folder read-only and flushes it, making renames and creations inside it durable.
Result<void> sync_dir(const std::filesystem::path& dir);
Result<void> rename_file(const std::filesystem::path& from, const std::filesystem::path& to);
Result<std::string> read_file(const std::filesystem::path& path);
Result<void> remove_file(const std::filesystem::path& path);

}  // namespace base::fs
