/*
 * Reads which application is in front and records it in the shared delivery table as a session's
 * start or stop target.
 */
#include "apps/desktop/delivery/commands/targets.h"

#include <unistd.h>

namespace shell::delivery {

void capture_target(Shell& state, const platform::frontmost::Frontmost& frontmost, std::string_view session) {
  capture_target(state, frontmost.foreground(), session);
}

void capture_target(Shell& state, std::optional<Target> front, std::string_view session) {
  state.delivery.with([&](Delivery& table) { table.start(session, front); });
}

void capture_stop_target(Shell& state, const platform::frontmost::Frontmost& frontmost, std::string_view session) {
  const auto front = frontmost.foreground();
  // Returning early leaves the entry as it was, so the text still goes to the start target.
  if (!front || front->pid == static_cast<std::int32_t>(::getpid())) return;
  state.delivery.with([&](Delivery& table) { table.stopped(session, *front); });
}

}  // namespace shell::delivery
