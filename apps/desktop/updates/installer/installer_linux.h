// The Linux installer: the artifact is an uncompressed ustar archive of the whole install tree
// (bin/pellwick-dictate, Resources/...). It is unpacked into a fresh folder beside the installed
// tree, the unpacked tree is checked again (the caller's check: the packaged runtime manifest and
// the program), and only then do the two trees trade places in one rename; the previous tree is
// removed afterwards. Any failure before the swap leaves the installed tree untouched and removes
// what was unpacked. Blocks on disk I/O; one install at a time.
#pragma once

#include <filesystem>
#include <functional>

#include "apps/desktop/updates/installer/plugin.h"

namespace updater {

// Judges an unpacked tree before it may replace the installed one; a reason when it may not.
using TreeCheck = std::function<std::expected<void, std::string>(const std::filesystem::path& tree)>;

class LinuxInstaller final : public Installer {
 public:
  // `tree` is the installed tree's folder; its parent must be writable by this user.
  LinuxInstaller(std::filesystem::path tree, TreeCheck check);
  std::expected<void, std::string> install(std::string_view artifact) override;

 private:
  std::filesystem::path tree_;
  TreeCheck check_;
};

// The install tree of a program at `executable` (<tree>/bin/<program>).
std::filesystem::path tree_of(const std::filesystem::path& executable);

}  // namespace updater
