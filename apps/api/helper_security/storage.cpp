/*
 * Decides whether the components of a path may lead to a private folder, and leaves the creating
 * to make_private_dir, which receives that decision as a callback. A refusal names the path or
 * component at fault and carries EACCES.
 */
#include "apps/api/helper_security/storage.h"

#include <unistd.h>  // geteuid

#include <cerrno>
#include <optional>

#include "base/fs/entry.h"
#include "base/fs/folder.h"
#include "base/fs/status.h"

namespace helper_security::storage {
namespace {

base::fs::Error refused(const std::filesystem::path& path) {
  return base::fs::Error{std::string(kRefused), path.string(), EACCES};
}

// The two system links of the platform's root (/var and /tmp lead into /private there).
bool system_link(const std::filesystem::path& at) {
  auto target = base::fs::read_link(at);
  if (!target) return false;
  std::string_view t = *target;
  if (at == "/var") return t == "private/var" || t == "/private/var";
  if (at == "/tmp") return t == "private/tmp" || t == "/private/tmp";
  return false;
}

}  // namespace

base::fs::Result<void> protect_private_dir(const std::filesystem::path& path) {
  return protect_private_dir(path, ::geteuid());
}

base::fs::Result<void> protect_private_dir(const std::filesystem::path& path, uid_t euid) {
  if (!path.is_absolute()) return std::unexpected(refused(path));
  // Judged on the path as written: "/a/../b" is refused although it names "/b", and before
  // anything is created.
  for (const auto& c : path)
    if (c == "..") return std::unexpected(refused(path));

  // Looked up at most once per successful walk and shared by the calls of check. Taken from "/"
  // instead of assuming uid 0.
  std::optional<uid_t> root_owner;
  auto check = [&](const std::filesystem::path& at, const base::fs::Status& st, bool last) -> base::fs::Result<void> {
    if (st.type == base::fs::FileType::symlink) {
      if (st.owner == 0 && system_link(at)) return {};
      return std::unexpected(refused(at));
    }
    if (st.type != base::fs::FileType::directory) return std::unexpected(refused(at));
    // The mode is not judged here, because an owned 0755 folder is accepted and then tightened to
    // 0700.
    if (last) {
      if (st.owner != euid) return std::unexpected(refused(at));
      return {};
    }
    if (!root_owner) {
      auto root = base::fs::file_status("/");
      if (!root) return std::unexpected(std::move(root).error());
      root_owner = root->owner;
    }
    if (st.owner != euid && st.owner != *root_owner) return std::unexpected(refused(at));
    const bool others_write = (st.mode & 022) != 0;
    // The mask 022 covers writing by group and others. A 01777 folder of the root owner passes,
    // since the sticky bit keeps users from removing or renaming each other's entries; 0777 and
    // 0770 are refused.
    if (others_write && !(st.owner == *root_owner && (st.mode & 01000))) return std::unexpected(refused(at));
    return {};
  };
  return base::fs::make_private_dir(path, check);
}

}  // namespace helper_security::storage
