/*
 * Replaces an installed tree with one unpacked from an update artifact. The new tree is built and
 * checked in a sibling folder, and only then swapped with the installed one, so a failure before
 * the swap leaves the installed tree as it was. Once the new tree is in place, install reports
 * success even if the old one cannot be removed.
 */
#include "apps/desktop/updates/installer/installer_linux.h"

#include <cerrno>

#include <fmt/format.h>

#include "apps/desktop/updates/installer/archive.h"
#include "base/fs/entry.h"
#include "base/fs/folder.h"
#include "base/log/log.h"

namespace updater {

LinuxInstaller::LinuxInstaller(std::filesystem::path tree, TreeCheck check)
    : tree_(std::move(tree)), check_(std::move(check)) {}

// Purely lexical: /opt/app/bin/run gives /opt/app.
std::filesystem::path tree_of(const std::filesystem::path& executable) {
  return executable.parent_path().parent_path();
}

std::expected<void, std::string> LinuxInstaller::install(std::string_view artifact) {
  const auto parent = tree_.parent_path();
  // A sibling of the tree, because renames and exchanges do not work across file systems.
  const auto incoming = parent / (tree_.filename().string() + ".incoming");
  // What an interrupted earlier install left behind is never trusted: start from nothing.
  if (auto cleared = base::fs::remove_tree(incoming); !cleared) return std::unexpected(cleared.error().describe());
  if (auto made = base::fs::create_dir(incoming, 0755); !made) return std::unexpected(made.error().describe());
  // Returns the reason it was given even when the cleanup fails; that second error is only logged.
  auto abandon = [&](std::string reason) -> std::expected<void, std::string> {
    if (auto removed = base::fs::remove_tree(incoming); !removed) base::fs::log_cause("removing an unpacked update", removed.error());
    return std::unexpected(std::move(reason));
  };
  if (auto unpacked = unpack(artifact, incoming); !unpacked) return abandon("unpacking: " + unpacked.error());
  if (auto checked = check_(incoming); !checked) return abandon("the unpacked tree: " + checked.error());
  // Swaps the two names in one step, so the tree's path never stops existing.
  if (auto swapped = base::fs::exchange(incoming, tree_); !swapped) {
    // Only these two codes lead to the fallback; any other error ends the install.
    if (swapped.error().code != EINVAL && swapped.error().code != ENOSYS) return abandon(swapped.error().describe());
    // A file system without an atomic exchange: two renames, the old tree first moved aside.
    const auto aside = parent / (tree_.filename().string() + ".previous");
    // A folder cannot be renamed onto one that has content, so a leftover goes first.
    if (auto cleared = base::fs::remove_tree(aside); !cleared) return abandon(cleared.error().describe());
    if (auto moved = base::fs::rename_file(tree_, aside); !moved) return abandon(moved.error().describe());
    // Until this rename succeeds nothing stands at the tree's path, so on failure the old tree is
    // moved back before the unpacked one is dropped.
    if (auto placed = base::fs::rename_file(incoming, tree_); !placed) {
      (void)base::fs::rename_file(aside, tree_);
      return abandon(placed.error().describe());
    }
    (void)base::fs::sync_dir(parent);
    if (auto removed = base::fs::remove_tree(aside); !removed) base::fs::log_cause("removing the previous tree", removed.error());
    return {};
  }
  (void)base::fs::sync_dir(parent);
  // `incoming` now names the previous tree. The running program keeps its open files.
  if (auto removed = base::fs::remove_tree(incoming); !removed) base::fs::log_cause("removing the previous tree", removed.error());
  return {};
}

}  // namespace updater
