#include "apps/api/helper_security/storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/fs/file.h"

namespace helper_security::storage {
namespace {

Error refused() { return Error{EACCES, std::string(kRefused)}; }

Error system_error(const char* op, const std::filesystem::path& path) {
  int err = errno;
  return Error{err, std::string(op) + " " + path.string() + ": " + std::strerror(err)};
}

// The two system links of the platform's root (/var and /tmp lead into /private there).
bool system_link(const std::filesystem::path& at) {
  char target[256];
  ssize_t n = ::readlink(at.c_str(), target, sizeof target);
  if (n < 0 || n == static_cast<ssize_t>(sizeof target)) return false;
  std::string_view t(target, static_cast<std::size_t>(n));
  if (at == "/var") return t == "private/var" || t == "/private/var";
  if (at == "/tmp") return t == "private/tmp" || t == "/private/tmp";
  return false;
}

}  // namespace

std::expected<void, Error> protect_private_dir(const std::filesystem::path& path) {
  return protect_private_dir(path, ::geteuid());
}

std::expected<void, Error> protect_private_dir(const std::filesystem::path& path, uid_t euid) {
  if (!path.is_absolute()) return std::unexpected(refused());
  for (const auto& c : path)
    if (c == "..") return std::unexpected(refused());

  std::filesystem::path so_far;
  const auto target = path.lexically_normal();
  std::optional<uid_t> root_owner;
  for (const auto& c : path) {
    so_far /= c;
    if (c == "/" || c == "." || c.empty() || c == path.root_name()) continue;
    struct stat st {};
    if (::lstat(so_far.c_str(), &st) != 0) {
      if (errno != ENOENT) return std::unexpected(system_error("lstat", so_far));
      if (::mkdir(so_far.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(system_error("mkdir", so_far));
      if (::lstat(so_far.c_str(), &st) != 0) return std::unexpected(system_error("lstat", so_far));
    }
    if (S_ISLNK(st.st_mode)) {
      if (st.st_uid == 0 && system_link(so_far)) continue;
      return std::unexpected(refused());
    }
    if (!S_ISDIR(st.st_mode)) return std::unexpected(refused());
    if (so_far.lexically_normal() == target) continue;
    if (!root_owner) {
      struct stat root {};
      if (::stat("/", &root) != 0) return std::unexpected(system_error("stat", "/"));
      root_owner = root.st_uid;
    }
    if (st.st_uid != euid && st.st_uid != *root_owner) return std::unexpected(refused());
    const bool others_write = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (others_write && !(st.st_uid == *root_owner && (st.st_mode & S_ISVTX))) return std::unexpected(refused());
  }

  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(system_error("open", path));
  base::fs::UniqueFd dir(fd);
  struct stat st {};
  if (::fstat(dir.get(), &st) != 0) return std::unexpected(system_error("fstat", path));
  if (st.st_uid != euid) return std::unexpected(refused());
  if (::fchmod(dir.get(), 0700) != 0) return std::unexpected(system_error("fchmod", path));
  return {};
}

}  // namespace helper_security::storage
