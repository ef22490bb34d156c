/*
 * Makes, lists, flushes and removes folders, turning each failing system call into an Error with
 * its name, path and errno. Both make_private_dir overloads create the path through
 * make_components and then set the mode of the last folder. The plain one works by path and
 * follows links; the checked one compares the folder it opened with the status make_components
 * returned, and changes the mode through that open folder.
 */
#include "base/fs/folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include "base/fs/file.h"
#include "base/fs/status.h"

namespace base::fs {
namespace {

// Closes the stream on every way out of list_dir.
struct DirStream {
  DIR* dir;
  ~DirStream() { ::closedir(dir); }
};

EntryType entry_type(unsigned char type) {
  switch (type) {
    case DT_REG: return EntryType::regular;
    case DT_DIR: return EntryType::directory;
    case DT_LNK: return EntryType::symlink;
    case DT_UNKNOWN: return EntryType::unknown;
    // FIFOs, sockets and devices end up here.
    default: return EntryType::other;
  }
}

}  // namespace

namespace {

constexpr mode_t kPrivate = 0700;

// Makes each missing component 0700, in order; an existing one is left as it is. With a check, each
// component is judged (on lstat) before the next is made; the folder's own status is returned.
Result<std::optional<Status>> make_components(const std::filesystem::path& dir, const ComponentCheck* check) {
  std::vector<std::filesystem::path> components;
  std::filesystem::path partial;
  for (const auto& part : dir) {
    partial /= part;
    // The root, "." and the empty part left by a trailing slash name nothing new to make. "/a/./b"
    // gives "/a" and "/a/./b".
    if (partial == partial.root_path() || part.empty() || part == ".") continue;
    components.push_back(partial);
  }
  std::optional<Status> last;
  for (std::size_t i = 0; i < components.size(); ++i) {
    const auto& component = components[i];
    // EEXIST is accepted whatever stands there, even a file; the next mkdir or the caller's look
    // at the type then finds that out.
    if (::mkdir(component.c_str(), kPrivate) != 0 && errno != EEXIST)
      return std::unexpected(error_from_errno("mkdir", component));
    // Without a check the returned status stays empty, and the caller must look for itself.
    if (!check) continue;
    auto st = link_status(component);
    if (!st) return std::unexpected(std::move(st).error());
    if (auto judged = (*check)(component, *st, i + 1 == components.size()); !judged)
      return std::unexpected(std::move(judged).error());
    last = *st;
  }
  return last;
}

}  // namespace

Result<void> make_private_dir(const std::filesystem::path& dir) {
  if (auto made = make_components(dir, nullptr); !made) return std::unexpected(std::move(made).error());
  // Follows links, as chmod below does, so both speak of the same target.
  auto st = file_status(dir);
  if (!st) return std::unexpected(std::move(st).error());
  if (st->type != FileType::directory) return std::unexpected(Error{"not a folder", dir.string(), ENOTDIR});
  // mkdir's mode passes through the umask and an existing folder may have any mode; chmod makes it
  // exactly 0700.
  if (::chmod(dir.c_str(), kPrivate) != 0) return std::unexpected(error_from_errno("chmod", dir));
  return {};
}

Result<void> make_private_dir(const std::filesystem::path& dir, const ComponentCheck& check) {
  auto checked = make_components(dir, &check);
  if (!checked) return std::unexpected(std::move(checked).error());
  // O_NOFOLLOW refuses a final link (ELOOP), and O_DIRECTORY anything but a folder (ENOTDIR); the
  // mode is set through the open folder, which must be the one that was checked.
  auto folder = File::open(dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (!folder) return std::unexpected(std::move(folder).error());
  auto st = folder->status();
  if (!st) return std::unexpected(std::move(st).error());
  // Device and inode together identify a folder. A path with no component to check, such as "/" or
  // ".", has no status to compare and is refused too.
  if (!*checked || (*checked)->device != st->device || (*checked)->inode != st->inode)
    return std::unexpected(Error{"replaced while checked", dir.string(), EAGAIN});
  return folder->set_mode(kPrivate);
}

Result<void> create_dir(const std::filesystem::path& dir, mode_t mode) {
  if (::mkdir(dir.c_str(), mode) != 0) return std::unexpected(error_from_errno("mkdir", dir));
  return {};
}

Result<void> sync_dir(const std::filesystem::path& dir) {
  auto folder = File::open(dir, O_RDONLY | O_DIRECTORY);
  if (!folder) return std::unexpected(std::move(folder).error());
  if (auto r = folder->sync(); !r) return r;
  return folder->close();
}

Result<std::vector<Entry>> list_dir(const std::filesystem::path& dir) {
  DIR* opened = ::opendir(dir.c_str());
  if (!opened) return std::unexpected(error_from_errno("opendir", dir));
  DirStream stream{opened};
  std::vector<Entry> out;
  for (;;) {
    // readdir returns null both at the end and on failure; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    const dirent* e = ::readdir(stream.dir);
    if (!e) {
      if (errno != 0) return std::unexpected(error_from_errno("readdir", dir));
      return out;
    }
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    // The name is copied because the next readdir may overwrite the entry.
    out.push_back(Entry{std::string(name), entry_type(e->d_type)});
  }
}

Result<std::uint64_t> remove_tree(const std::filesystem::path& path) {
  std::error_code ec;
  const auto removed = std::filesystem::remove_all(path, ec);
  // Checked before the count is used, since on failure remove_all returns the largest value of its
  // type.
  if (ec) return std::unexpected(Error{"remove_all", path.string(), ec.value()});
  return static_cast<std::uint64_t>(removed);
}

}  // namespace base::fs
