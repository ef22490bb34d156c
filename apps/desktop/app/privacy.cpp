#include "apps/desktop/app/privacy.h"

#include <unistd.h>

#include "base/fs/folder.h"

namespace shell::privacy {

std::expected<void, std::string> protect(const std::filesystem::path& folder) {
  if (!folder.is_absolute()) return std::unexpected(std::string(kUnprotected));
  auto made = base::fs::make_private_dir(
      folder, [](const std::filesystem::path& component, const base::fs::Status& status,
                 bool last) -> base::fs::Result<void> {
        if (status.type == base::fs::FileType::symlink) return std::unexpected(base::fs::Error{"symlink", component, ELOOP});
        if (status.type != base::fs::FileType::directory)
          return std::unexpected(base::fs::Error{"not a folder", component, ENOTDIR});
        if (last && status.owner != ::geteuid())
          return std::unexpected(base::fs::Error{"owner", component, EPERM});
        return {};
      });
  if (!made) {
    base::fs::log_cause("protecting private storage", made.error());
    return std::unexpected(std::string(kUnprotected));
  }
  return {};
}

}  // namespace shell::privacy
