#include "apps/desktop/app/launch.h"

namespace shell {

std::expected<Launch, std::string> parse_arguments(std::span<const std::string> args) {
  Launch launch;
  if (!args.empty() && args.front() == "--hidden") {
    launch.hidden = true;
    args = args.subspan(1);
  }
  if (!args.empty() && args.front() == "--autostart") {
    launch.autostart = true;
    args = args.subspan(1);
  }
  launch.probe = !args.empty() && args.front() == "--probe";
  if (args.empty()) return launch;
  if (args.size() == 2 && (args[0] == "--probe" || args[0] == "--user-root")) {
    std::filesystem::path root(args[1]);
    if (!root.is_absolute()) return std::unexpected(std::string(kRootNotAbsolute));
    launch.root = std::move(root);
    return launch;
  }
  return std::unexpected(std::string(kUsage));
}

}  // namespace shell
