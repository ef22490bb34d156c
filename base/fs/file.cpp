/*
 * Keeps one descriptor owned from opening to closing: the functions that open a path all end in
 * File::open, a move leaves -1 behind, and close(), assignment or destruction releases it once.
 * The transfer loops go on after interruptions and short counts until the bytes are through or an
 * error ends them. Writes go through two replaceable function pointers, which a ScopedWriteCalls
 * swaps for its lifetime.
 */
#include "base/fs/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>

#include "base/fs/internal/from_stat.h"
#include "base/fs/internal/write_calls.h"

namespace base::fs {

namespace internal {
namespace {

// Shared by every File in the process. Atomic, so that swapping a pointer while another thread
// starts a write is no data race; each pointer is swapped by itself, not the two as a pair.
std::atomic<decltype(WriteCalls::write)> write_call{&::write};
std::atomic<decltype(WriteCalls::pwrite)> pwrite_call{&::pwrite};

}  // namespace

WriteCalls write_calls() { return WriteCalls{write_call.load(), pwrite_call.load()}; }

// The initializer saves the calls in force before the body replaces them, so nested scopes restore
// correctly when they end in reverse order.
ScopedWriteCalls::ScopedWriteCalls(WriteCalls calls) : previous_(write_calls()) {
  write_call.store(calls.write);
  pwrite_call.store(calls.pwrite);
}

ScopedWriteCalls::~ScopedWriteCalls() {
  write_call.store(previous_.write);
  pwrite_call.store(previous_.pwrite);
}

}  // namespace internal

Result<File> File::open(const std::filesystem::path& path, int flags, mode_t mode) {
  int fd;
  do {
    // Setting O_CLOEXEC in the open itself leaves no moment in which another thread's fork and
    // exec could inherit the descriptor.
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(error_from_errno("open", path));
  return File(fd, path);
}

Result<File> File::open_for_read(const std::filesystem::path& path) { return open(path, O_RDONLY); }

Result<File> File::open_for_write(const std::filesystem::path& path, mode_t mode) {
  return open(path, O_WRONLY | O_CREAT | O_TRUNC, mode);
}

Result<File> File::create_private(const std::filesystem::path& path) { return open_for_write(path, 0600); }

File File::adopt(int fd, std::filesystem::path label) { return File(fd, std::move(label)); }

// The -1 makes the source's destructor do nothing. Otherwise both objects would close the same
// number, which could by then belong to another file.
File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

File& File::operator=(File&& other) noexcept {
  // Without this test a self-move would close the descriptor and then keep its dead number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

// Retries only an interrupted call. A short count is returned as it is, so a caller that needs
// more must loop until 0.
Result<std::size_t> File::read(std::span<char> bytes) {
  for (;;) {
    const ssize_t n = ::read(fd_, bytes.data(), bytes.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(error_from_errno("read", path_));
  }
}

Result<void> File::read_at(std::span<std::uint8_t> bytes, std::uint64_t offset) const {
  while (!bytes.empty()) {
    const ssize_t n = ::pread(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(error_from_errno("pread", path_));
    }
    // An early end sets no errno, so EIO is supplied. Ten bytes asked at offset 95 of a 100-byte
    // file yield 5, then the next pass asks at 100 and ends here.
    if (n == 0) return std::unexpected(Error{"pread past the end", path_.string(), EIO});
    bytes = bytes.subspan(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
  return {};
}

Result<void> File::write_all(std::span<const std::uint8_t> bytes) {
  // Loaded once, so one write uses the same call throughout, even if the pointers are swapped
  // midway.
  const auto calls = internal::write_calls();
  while (!bytes.empty()) {
    const ssize_t n = calls.write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(error_from_errno("write", path_));
    }
    // Code 0 says that no system call failed; describe() then leaves out the errno text.
    if (n == 0) return std::unexpected(Error{"write accepted no bytes", path_.string(), 0});
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

Result<void> File::write_all(std::string_view bytes) {
  return write_all(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Result<void> File::write_at(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
  const auto calls = internal::write_calls();
  while (!bytes.empty()) {
    const ssize_t n = calls.pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(error_from_errno("pwrite", path_));
    }
    if (n == 0) return std::unexpected(Error{"pwrite accepted no bytes", path_.string(), 0});
    bytes = bytes.subspan(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
  return {};
}

Result<void> File::seek_end() {
  if (::lseek(fd_, 0, SEEK_END) < 0) return std::unexpected(error_from_errno("lseek", path_));
  return {};
}

Result<void> File::seek(std::uint64_t offset) {
  // A larger offset would turn negative in the cast to off_t. errno is set by hand because
  // error_from_errno reads it, and the next test then skips lseek.
  if (offset > static_cast<std::uint64_t>(INT64_MAX)) errno = EOVERFLOW;
  if (offset > static_cast<std::uint64_t>(INT64_MAX) || ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0)
    return std::unexpected(error_from_errno("lseek", path_));
  return {};
}

Result<void> File::truncate(std::uint64_t length) {
  // The position stays where it was: after cutting the file below it, seek before the next
  // write_all, or the gap is filled with zeros.
  while (::ftruncate(fd_, static_cast<off_t>(length)) != 0) {
    if (errno != EINTR) return std::unexpected(error_from_errno("ftruncate", path_));
  }
  return {};
}

Result<void> File::sync() {
  while (::fsync(fd_) != 0) {
    if (errno != EINTR) return std::unexpected(error_from_errno("fsync", path_));
  }
  return {};
}

Result<std::uint64_t> File::size() const {
  auto st = status();
  if (!st) return std::unexpected(std::move(st).error());
  return st->size;
}

Result<Status> File::status() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return std::unexpected(error_from_errno("fstat", path_));
  return internal::from_stat(st);
}

Result<void> File::set_mode(mode_t mode) {
  if (::fchmod(fd_, mode) != 0) return std::unexpected(error_from_errno("fchmod", path_));
  return {};
}

Result<void> File::close() {
  // Cleared before the call, so that neither a second close() nor the destructor closes the number
  // again, even after a failure. With no descriptor, close() succeeds.
  const int fd = std::exchange(fd_, -1);
  // Linux releases the descriptor even when close is interrupted, so EINTR is no failure.
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return std::unexpected(error_from_errno("close", path_));
  return {};
}

Result<Pipe> open_pipe(const std::string& label) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(error_from_errno("pipe2", label));
  // pipe2 puts the read end first. A reader sees the end of the data only once every copy of the
  // write end is closed.
  return Pipe{File::adopt(ends[0], label), File::adopt(ends[1], label)};
}

}  // namespace base::fs
