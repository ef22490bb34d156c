/*
 * Wraps the POSIX calls on one descriptor and returns errno on failure. A negative fd_ means that
 * nothing is owned; moves, close() and the destructor keep to this so that a descriptor is closed
 * once. write_all and seek_end use the kernel's file position, while write_at and read_at carry
 * their own offset and leave it alone.
 */
#include "base/fs/handle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace base::fs {

std::expected<File, Errno> File::open(const std::filesystem::path& path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(errno);
  return File(fd);
}

File& File::operator=(File&& other) noexcept {
  // Without this test, a self-move would close the descriptor and then lose it.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<void, Errno> File::write_all(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<void, Errno> File::write_at(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
    // Moves in step with the span: if 6 of 10 bytes go in at offset 100, the other 4 follow at
    // 106.
    offset += static_cast<std::uint64_t>(n);
  }
  return {};
}

std::expected<void, Errno> File::read_at(std::span<std::uint8_t> bytes, std::uint64_t offset) const {
  while (!bytes.empty()) {
    const ssize_t n = ::pread(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    // Zero means the file ended before the span was full; bytes read so far stay in the caller's
    // buffer.
    if (n == 0) return std::unexpected(EIO);
    bytes = bytes.subspan(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
  return {};
}

std::expected<void, Errno> File::seek_end() {
  if (::lseek(fd_, 0, SEEK_END) < 0) return std::unexpected(errno);
  return {};
}

std::expected<void, Errno> File::truncate(std::uint64_t length) {
  int r;
  do {
    r = ::ftruncate(fd_, static_cast<off_t>(length));
  } while (r < 0 && errno == EINTR);
  if (r < 0) return std::unexpected(errno);
  return {};
}

std::expected<void, Errno> File::sync() {
  int r;
  do {
    r = ::fsync(fd_);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return std::unexpected(errno);
  return {};
}

std::expected<std::uint64_t, Errno> File::size() const {
  struct stat st {};
  if (::fstat(fd_, &st) < 0) return std::unexpected(errno);
  return static_cast<std::uint64_t>(st.st_size);
}

std::expected<void, Errno> File::close() {
  const int fd = fd_;
  // Given up before the call, so the destructor cannot close the same number again, even if close
  // fails and the number is reused by then.
  fd_ = -1;
  // On Linux the descriptor is gone even after EINTR, so that counts as closed and is not retried.
  if (::close(fd) < 0 && errno != EINTR) return std::unexpected(errno);
  return {};
}

}  // namespace base::fs
