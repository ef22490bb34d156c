// An open file: one owned descriptor and the path it was opened by, each system call on it wrapped
// once, its failures carrying the call's name, the path and errno. Interrupted calls are retried;
// short reads and writes are continued. Closed on destruction (a failed close there is lost: call
// close() where a delayed write error matters). Blocking; a File is used by one thread at a time.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "base/fs/error.h"
#include "base/fs/status.h"

namespace base::fs {

class File {
 public:
  // open(2) with O_CLOEXEC added; `mode` applies when the file is created (the umask may remove
  // bits).
  [[nodiscard]] static Result<File> open(const std::filesystem::path& path, int flags, mode_t mode = 0666);
  [[nodiscard]] static Result<File> open_for_read(const std::filesystem::path& path);
  // Opens for writing, creating the file with `mode` or truncating it (its mode then stays).
  [[nodiscard]] static Result<File> open_for_write(const std::filesystem::path& path, mode_t mode);
  // The private file: open_for_write with 0600.
  [[nodiscard]] static Result<File> create_private(const std::filesystem::path& path);
  // Takes ownership of a descriptor made elsewhere (a pipe end); `label` names it in errors.
  static File adopt(int fd, std::filesystem::path label);

  File() = default;  // no descriptor
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  int fd() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }
  explicit operator bool() const { return fd_ >= 0; }

  // Reads what is there, at most bytes.size(), at the current position; 0 at the end.
  [[nodiscard]] Result<std::size_t> read(std::span<char> bytes);
  // Reads exactly bytes.size() bytes at `offset`; a file that ends first is an error (EIO).
  [[nodiscard]] Result<void> read_at(std::span<std::uint8_t> bytes, std::uint64_t offset) const;
  // Writes every byte at the current position. A write that accepts no bytes is an error, never a
  // retry: nothing says the next one would do better.
  [[nodiscard]] Result<void> write_all(std::span<const std::uint8_t> bytes);
  [[nodiscard]] Result<void> write_all(std::string_view bytes);
  // Writes every byte at `offset`, the position untouched; a write accepting nothing is an error.
  [[nodiscard]] Result<void> write_at(std::span<const std::uint8_t> bytes, std::uint64_t offset);
  [[nodiscard]] Result<void> seek_end();
  // Moves the position to `offset` from the start.
  [[nodiscard]] Result<void> seek(std::uint64_t offset);
  [[nodiscard]] Result<void> truncate(std::uint64_t length);
  // Flushes data and metadata to stable storage (fsync).
  [[nodiscard]] Result<void> sync();
  [[nodiscard]] Result<std::uint64_t> size() const;
  [[nodiscard]] Result<Status> status() const;  // fstat
  [[nodiscard]] Result<void> set_mode(mode_t mode);  // fchmod
  // Closes now, reporting a failed close (which can carry a delayed write error).
  [[nodiscard]] Result<void> close();

 private:
  File(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::filesystem::path path_;
};

// Both ends of a new pipe, close-on-exec; `label` names them in errors.
struct Pipe {
  File read;
  File write;
};
[[nodiscard]] Result<Pipe> open_pipe(const std::string& label);

}  // namespace base::fs
