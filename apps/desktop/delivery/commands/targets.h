// Recording the applications a dictation session belongs to: the one in front when dispatch starts
// the session, and the one in front when its capture stops. The frontmost application is read before
// the delivery mutex is taken, so the mutex is never held across a system query. Any thread.
#pragma once

#include <string_view>

#include "apps/desktop/shell/state.h"
#include "platform/frontmost/frontmost.h"

namespace shell::delivery {

// Opens (or re-targets) the session with the application in front now, or none.
void capture_target(Shell& state, const platform::frontmost::Frontmost& frontmost, std::string_view session);
// The same with the application that was in front when the session was asked for.
void capture_target(Shell& state, std::optional<Target> front, std::string_view session);

// Sets the session's stop target, unless no application is in front or this application itself is:
// dictating from our own window must not redirect the text to us.
void capture_stop_target(Shell& state, const platform::frontmost::Frontmost& frontmost, std::string_view session);

}  // namespace shell::delivery
