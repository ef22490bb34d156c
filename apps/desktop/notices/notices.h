// The open-source notices of the installation: notices/index.json in the resources folder lists
// each notice (`path` under notices/, `title`, `group`, `kind` "text" or "source"), and a text
// notice can be read for the page. Blocks on disk I/O; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace notices {

inline constexpr std::string_view kUnreadable = "The license list is unreadable. Repair the installation.";
inline constexpr std::string_view kDamaged = "The license list is damaged. Repair the installation.";
inline constexpr std::string_view kNotPart = "That notice is not part of this installation.";
inline constexpr std::string_view kMissing = "This notice is missing. Repair the installation.";
inline constexpr std::string_view kTooLarge = "This notice is too large to show. It is in the notices folder.";
inline constexpr std::uint64_t kMaxBytes = 33'554'432;

struct Notice {
  std::string path;
  std::string title;
  std::string group;
  std::string kind;
  friend bool operator==(const Notice&, const Notice&) = default;
};

// The notices in index order; none when the build ships no index. The whole index is damaged
// when one entry breaks a rule.
std::expected<std::vector<Notice>, std::string> index(const std::filesystem::path& resources);
// The list as the page gets it: path, title, group and kind of each.
std::string to_json(const std::vector<Notice>& list);
// The text of the "text" notice at exactly `path`, ill-formed UTF-8 replaced by U+FFFD.
std::expected<std::string, std::string> text(const std::filesystem::path& resources, std::string_view path);

}  // namespace notices
