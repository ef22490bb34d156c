/*
 * Wraps the system calls that act on names, turning a failure into an Error with the call, one
 * path and errno. The two copying functions share copy_content, which flushes before it closes,
 * but treat an existing target differently: link_or_copy truncates it, copy_new refuses it.
 */
#include "base/fs/entry.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/fs/file.h"
#include "base/result.h"

namespace base::fs {

Result<void> rename_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  // The error names `from` even when `to` is the cause.
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(error_from_errno("rename", from));
  return {};
}

Result<void> exchange(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0)
    return std::unexpected(error_from_errno("renameat2", a));
  return {};
}

Result<void> make_symlink(const std::string& target, const std::filesystem::path& link) {
  if (::symlink(target.c_str(), link.c_str()) != 0) return std::unexpected(error_from_errno("symlink", link));
  return {};
}

Result<std::string> read_link(const std::filesystem::path& path) {
  // readlink cuts silently and returns only a count, so a count equal to the buffer size is
  // ambiguous. A 1000-byte target fills 256, then 512, and fits at 1024.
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

namespace {

// Copies `size` bytes from the start of `in` into `out`, flushes and closes `out`.
Result<void> copy_content(File& in, File& out, std::uint64_t size) {
  // sendfile reads from `offset`, not from the position of `in`, and advances it by what was sent,
  // so a partial or interrupted call resumes at the right byte.
  off_t offset = 0;
  while (static_cast<std::uint64_t>(offset) < size) {
    const ssize_t n = ::sendfile(out.fd(), in.fd(), &offset, static_cast<std::size_t>(size - offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(error_from_errno("sendfile", out.path()));
    }
    // At the end of the source `offset` stops moving, so without this the loop would never finish.
    if (n == 0) break;  // the source shrank while copying
  }
  TRY(out.sync());
  return out.close();
}

}  // namespace

Result<void> link_or_copy(const std::filesystem::path& source, const std::filesystem::path& target) {
  if (::link(source.c_str(), target.c_str()) == 0) return {};
  auto in = TRY(File::open_for_read(source));
  const auto st = TRY(in.status());
  auto out = TRY(File::open_for_write(target, st.mode));
  // The mode given to open counts only for a new file and is cut by the umask; fchmod sets the
  // bits in both cases.
  TRY(out.set_mode(st.mode));
  return copy_content(in, out, st.size);
}

Result<void> hard_link(const std::filesystem::path& source, const std::filesystem::path& target) {
  if (::link(source.c_str(), target.c_str()) != 0) return std::unexpected(error_from_errno("link", target));
  return {};
}

Result<void> copy_new(const std::filesystem::path& source, const std::filesystem::path& target, mode_t mode) {
  auto in = TRY(File::open_for_read(source));
  const auto st = TRY(in.status());
  // An existing target fails here, before the cleanup below can be reached, so a file that was
  // already there is not removed.
  auto out = TRY(File::open(target, O_WRONLY | O_CREAT | O_EXCL, mode));
  auto copied = copy_content(in, out, st.size);
  if (!copied.has_value()) (void)remove_file(target);  // ours alone: O_EXCL made it
  return copied;
}

}  // namespace base::fs
