/*
 * Appends one timestamped line to a small log under the data root, and returns quietly when its
 * folder or file cannot be had.
 */
#include "apps/desktop/app/startup_log.h"

#include <fcntl.h>

#include <fmt/format.h>

#include "base/fs/entry.h"
#include "base/fs/file.h"
#include "base/fs/folder.h"
#include "base/fs/status.h"

namespace shell::startup_log {

void mark(const std::filesystem::path& root, std::string_view text, std::uint64_t unix_ms) {
  const auto state = root / "State";
  if (!base::fs::make_private_dir(state)) return;
  const auto path = state / "startup.log";
  // Checked before the append: a file of exactly 65,536 bytes still gets its line and goes at the
  // next mark.
  if (auto status = base::fs::file_status_if_present(path); status && *status && (*status)->size > kLimitBytes)
    (void)base::fs::remove_file(path);
  auto file = base::fs::File::open(path, O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (!file) return;
  (void)file->write_all(fmt::format("{} {}\n", unix_ms, text));
}

}  // namespace shell::startup_log
