#include "base/fs/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace base::fs {

std::string Error::describe() const {
  if (code == 0) return fmt::format("{} {}", op, path);
  return fmt::format("{} {}: {}", op, path, std::strerror(code));
}

Error error_from_errno(std::string op, const std::filesystem::path& path) {
  return Error{std::move(op), path.string(), errno};
}

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

Result<void> UniqueFd::close(const std::filesystem::path& path) {
  int fd = release();
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return std::unexpected(error_from_errno("close", path));
  return {};
}

Result<std::optional<FileLock>> FileLock::try_acquire(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(error_from_errno("open", path));
  UniqueFd owned(fd);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return std::optional<FileLock>();
    if (errno != EINTR) return std::unexpected(error_from_errno("flock", path));
  }
  return std::optional<FileLock>(FileLock(std::move(owned)));
}

FileLock::~FileLock() {
  if (fd_) ::flock(fd_.get(), LOCK_UN);
}

Result<void> make_dir(const std::filesystem::path& dir, mode_t mode) {
  std::filesystem::path partial;
  for (const auto& part : dir) {
    partial /= part;
    if (partial == partial.root_path()) continue;
    if (::mkdir(partial.c_str(), mode) == 0) continue;
    if (errno != EEXIST) return std::unexpected(error_from_errno("mkdir", partial));
  }
  struct stat st{};
  if (::stat(dir.c_str(), &st) != 0) return std::unexpected(error_from_errno("stat", dir));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(Error{"not a folder", dir.string(), ENOTDIR});
  if (::chmod(dir.c_str(), mode) != 0) return std::unexpected(error_from_errno("chmod", dir));
  return {};
}

Result<UniqueFd> open_for_write(const std::filesystem::path& path, mode_t mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(error_from_errno("open", path));
  return UniqueFd(fd);
}

Result<UniqueFd> open_for_read(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(error_from_errno("open", path));
  return UniqueFd(fd);
}

Result<void> write_all(int fd, std::string_view bytes, const std::filesystem::path& path) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(error_from_errno("write", path));
    }
    if (n == 0) return std::unexpected(Error{"write accepted no bytes", path.string(), 0});
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<void> sync_fd(int fd, const std::filesystem::path& path) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return std::unexpected(error_from_errno("fsync", path));
  }
  return {};
}

Result<void> sync_dir(const std::filesystem::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(error_from_errno("open", dir));
  UniqueFd owned(fd);
  if (auto r = sync_fd(fd, dir); !r) return r;
  return owned.close(dir);
}

Result<void> rename_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(error_from_errno("rename", from));
  return {};
}

Result<std::string> read_file(const std::filesystem::path& path) {
  auto fd = open_for_read(path);
  if (!fd) return std::unexpected(fd.error());
  std::string out;
  struct stat st{};
  if (::fstat(fd->get(), &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd->get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(error_from_errno("read", path));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

Result<void> remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return std::unexpected(error_from_errno("unlink", path));
  return {};
}

}  // namespace base::fs
