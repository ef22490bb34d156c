#include "base/fs/atomic_file.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/result.h"
#include "base/uuid.h"

namespace base::fs {

std::filesystem::path temporary_path_for(const std::filesystem::path& target) {
  std::string name = target.filename().string();
  auto dot = name.rfind('.');
  std::string stem = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
  return target.parent_path() / (stem + "." + Uuid::v4().to_string() + ".tmp");
}

Result<void> replace_through(const std::filesystem::path& temp, const std::filesystem::path& target,
                             std::string_view bytes, mode_t mode) {
  auto fd = open_for_write(temp, mode);
  if (!fd) return std::unexpected(fd.error());
  TRY(write_all(fd->get(), bytes, temp));
  TRY(sync_fd(fd->get(), temp));
  TRY(fd->close(temp));
  return rename_file(temp, target);
}

Result<void> write_file_atomically(const std::filesystem::path& target, std::string_view bytes, mode_t mode) {
  const auto temp = temporary_path_for(target);
  if (auto r = replace_through(temp, target, bytes, mode); !r) {
    ::unlink(temp.c_str());
    return r;
  }
  auto folder = target.parent_path();
  return sync_dir(folder.empty() ? std::filesystem::path(".") : folder);
}

Result<void> link_or_copy(const std::filesystem::path& source, const std::filesystem::path& target) {
  if (::link(source.c_str(), target.c_str()) == 0) return {};
  auto in = open_for_read(source);
  if (!in) return std::unexpected(in.error());
  struct stat st{};
  if (::fstat(in->get(), &st) != 0) return std::unexpected(error_from_errno("fstat", source));
  auto out = open_for_write(target, st.st_mode & 07777);
  if (!out) return std::unexpected(out.error());
  if (::fchmod(out->get(), st.st_mode & 07777) != 0) return std::unexpected(error_from_errno("fchmod", target));
  off_t offset = 0;
  while (offset < st.st_size) {
    ssize_t n = ::sendfile(out->get(), in->get(), &offset, static_cast<std::size_t>(st.st_size - offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(error_from_errno("sendfile", target));
    }
    if (n == 0) break;  // the source shrank while copying
  }
  if (auto r = sync_fd(out->get(), target); !r) return r;
  return out->close(target);
}

}  // namespace base::fs
