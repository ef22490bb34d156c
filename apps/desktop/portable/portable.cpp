#include "apps/desktop/portable/portable.h"

namespace shell::portable {

std::expected<std::shared_ptr<Engine>, std::string> Portable::engine() {
  std::lock_guard lock(engine_mutex_);
  if (engine_) return engine_;
  auto opened = open_(state_);
  if (!opened) return std::unexpected(std::move(opened).error());
  if (!*opened) return std::unexpected(std::string("The sync engine could not be opened."));
  engine_ = std::move(*opened);
  return engine_;
}

void Portable::note_local_change() {
  std::lock_guard lock(changes_mutex_);
  local_changes_.set(local_changes_.read().value + 1);
}

}  // namespace shell::portable
