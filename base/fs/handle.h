#pragma once
// A file opened for positional reads and writes, each system call wrapped once; failures
// carry errno. A File owns its descriptor and closes it on destruction.
// Blocking disk I/O; a File is used by one thread at a time.

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace base::fs {

using Errno = int;

class File {
 public:
  // open(2) with O_CLOEXEC added; `mode` applies when the file is created.
  static std::expected<File, Errno> open(const std::filesystem::path& path, int flags, mode_t mode = 0666);

  File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  // Writes every byte at the current position (retrying short writes).
  std::expected<void, Errno> write_all(std::span<const std::uint8_t> bytes);
  std::expected<void, Errno> write_at(std::span<const std::uint8_t> bytes, std::uint64_t offset);
  // Reads exactly bytes.size() bytes at `offset`; a shorter file is EIO.
  std::expected<void, Errno> read_at(std::span<std::uint8_t> bytes, std::uint64_t offset) const;
  std::expected<void, Errno> seek_end();
  std::expected<void, Errno> truncate(std::uint64_t length);
  // Flushes data and metadata to stable storage (fsync).
  std::expected<void, Errno> sync();
  std::expected<std::uint64_t, Errno> size() const;
  // Closes now, reporting the close error.
  std::expected<void, Errno> close();

 private:
  explicit File(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace base::fs
