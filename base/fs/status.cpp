/*
 * Turns stat and lstat results into a Status and sorts failures into absence and real errors.
 * file_status follows links and link_status does not; each has an _if_present form that passes its
 * result through absent_as_nothing. is_present builds on the link form, so a dangling link counts
 * as present.
 */
#include "base/fs/status.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "base/fs/internal/from_stat.h"

namespace base::fs {

Status internal::from_stat(const struct stat& st) {
  Status out;
  out.type = S_ISREG(st.st_mode)   ? FileType::regular
             : S_ISDIR(st.st_mode) ? FileType::directory
             : S_ISLNK(st.st_mode) ? FileType::symlink
                                   : FileType::other;
  out.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  // Drops the type bits and keeps the permission, set-id and sticky bits: 0100644 becomes 0644.
  out.mode = st.st_mode & 07777;
  out.owner = st.st_uid;
  out.links = static_cast<std::uint64_t>(st.st_nlink);
  out.device = static_cast<std::uint64_t>(st.st_dev);
  out.inode = static_cast<std::uint64_t>(st.st_ino);
  // A time before 1970 would wrap in the unsigned field, so it is left at its default. 2 s and 5
  // ns give 2000000005.
  if (st.st_mtim.tv_sec >= 0)
    out.modified_ns = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1'000'000'000ULL +
                      static_cast<std::uint64_t>(st.st_mtim.tv_nsec);
  return out;
}

Result<std::filesystem::path> canonical(const std::filesystem::path& path) {
  // With a null buffer realpath allocates the result, which has to be freed here once it is
  // copied.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::unexpected(error_from_errno("realpath", path));
  std::filesystem::path out(resolved);
  std::free(resolved);
  return out;
}

Result<Status> file_status(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(error_from_errno("stat", path));
  return internal::from_stat(st);
}

Result<Status> link_status(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected(error_from_errno("lstat", path));
  return internal::from_stat(st);
}

namespace {

Result<std::optional<Status>> absent_as_nothing(Result<Status> st) {
  if (st) return std::optional<Status>(*st);
  // ENOTDIR means a parent in the path is no folder, so nothing can exist below it. Other errors,
  // such as EACCES, leave the question open and stay errors.
  if (st.error().code == ENOENT || st.error().code == ENOTDIR) return std::optional<Status>();
  return std::unexpected(std::move(st).error());
}

}  // namespace

Result<std::optional<Status>> file_status_if_present(const std::filesystem::path& path) {
  return absent_as_nothing(file_status(path));
}

Result<std::optional<Status>> link_status_if_present(const std::filesystem::path& path) {
  return absent_as_nothing(link_status(path));
}

Result<bool> is_present(const std::filesystem::path& path) {
  auto st = link_status_if_present(path);
  if (!st) return std::unexpected(std::move(st).error());
  return st->has_value();
}

}  // namespace base::fs
