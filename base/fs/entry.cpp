#include "base/fs/entry.h"

#include <sys/sendfile.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/fs/file.h"
#include "base/result.h"

namespace base::fs {

Result<void> rename_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(error_from_errno("rename", from));
  return {};
}

Result<std::string> read_link(const std::filesystem::path& path) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return std::unexpected(error_from_errno("readlink", path));
    // A full buffer may hold a cut target: try again with room to spare.
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

Result<void> remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return std::unexpected(error_from_errno("unlink", path));
  return {};
}

Result<void> link_or_copy(const std::filesystem::path& source, const std::filesystem::path& target) {
  if (::link(source.c_str(), target.c_str()) == 0) return {};
  auto in = TRY(File::open_for_read(source));
  const auto st = TRY(in.status());
  auto out = TRY(File::open_for_write(target, st.mode));
  TRY(out.set_mode(st.mode));
  off_t offset = 0;
  while (static_cast<std::uint64_t>(offset) < st.size) {
    const ssize_t n = ::sendfile(out.fd(), in.fd(), &offset, static_cast<std::size_t>(st.size - offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(error_from_errno("sendfile", target));
    }
    if (n == 0) break;  // the source shrank while copying
  }
  TRY(out.sync());
  return out.close();
}

}  // namespace base::fs
