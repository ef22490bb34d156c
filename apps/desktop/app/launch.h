// The command line of pellwick-dictate: two leading flags and at most one root folder. Pure; any
// thread.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace shell {

inline constexpr std::string_view kUsage = "Usage: Pellwick Ziduvid [--user-root <absolute directory>]";
inline constexpr std::string_view kRootNotAbsolute = "User root must be absolute.";

struct Launch {
  bool hidden = false;
  bool autostart = false;
  bool probe = false;
  // The folder given with --user-root or --probe; none means the default data root.
  std::optional<std::filesystem::path> root;
};

// Reads the arguments after the program name. "--hidden" may only come before "--autostart";
// "--probe" and "--user-root" take exactly one absolute folder. Comparisons are byte-exact.
std::expected<Launch, std::string> parse_arguments(std::span<const std::string> args);

}  // namespace shell
