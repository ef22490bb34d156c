/*
 * Picks the data root at start-up and, when it can, renames it. carry_over_root looks at which of
 * the two folders exist, probes the legacy lock and then tries the rename, reporting what happened
 * as an Outcome. resolve repeats the existence test without changing the disk, so it belongs after
 * carry_over_root: called before, it could return a legacy path that is then renamed away.
 */
#include "apps/desktop/identity/identity.h"

#include "base/fs/entry.h"
#include "base/fs/file_lock.h"
#include "base/fs/status.h"

namespace identity {
namespace {

bool readable(const std::filesystem::path& path) { return base::fs::file_status(path).has_value(); }

bool folder_exists(const std::filesystem::path& path) {
  auto status = base::fs::file_status(path);
  return status && status->type == base::fs::FileType::directory;
}

// A running legacy instance holds the same advisory lock on its Data/desktop.lock that the
// application takes on its own data root, so trying that lock tells whether one runs.
bool legacy_busy(const std::filesystem::path& legacy) {
  const auto lock_path = legacy / "Data" / "desktop.lock";
  auto present = base::fs::file_status_if_present(lock_path);
  // A failed status query counts as busy, which leaves the root in place; an absent lock file
  // counts as free.
  if (!present) return true;
  if (!*present) return false;
  auto lock = base::fs::FileLock::try_acquire(lock_path);
  return !lock || !*lock;
}

}  // namespace

std::string_view name(Outcome outcome) {
  switch (outcome) {
    case Outcome::Fresh: return "Fresh";
    case Outcome::Current: return "Current";
    case Outcome::Moved: return "Moved";
    case Outcome::InUse: return "InUse";
    case Outcome::Failed: return "Failed";
    case Outcome::Both: return "Both";
  }
  return "Failed";
}

Outcome carry_over_root(const std::filesystem::path& base, base::Clock& clock, std::chrono::milliseconds limit) {
  const auto current = base / kCurrent;
  const auto legacy = base / kLegacy;
  if (readable(current)) return folder_exists(legacy) ? Outcome::Both : Outcome::Current;
  if (!folder_exists(legacy)) return Outcome::Fresh;
  if (legacy_busy(legacy)) return Outcome::InUse;
  constexpr auto kStep = std::chrono::milliseconds(250);
  std::chrono::milliseconds waited{0};
  while (true) {
    if (base::fs::rename_file(legacy, current)) return Outcome::Moved;
    // The limit is tested after an attempt, so a limit of 0 still tries once, and 5 s gives 21
    // attempts with 20 sleeps between them.
    if (waited >= limit) return Outcome::Failed;
    clock.sleep_for(kStep, {});
    waited += kStep;
  }
}

std::filesystem::path resolve(const std::filesystem::path& base) {
  const auto current = base / kCurrent;
  if (!readable(current) && folder_exists(base / kLegacy)) return base / kLegacy;
  return current;
}

}  // namespace identity
