// The system-wide signs of a dictation: the tray's recording mark. Any thread.
#pragma once

#include "apps/desktop/shell/application.h"

namespace shell::system {

// Sets or clears the tray's recording mark. The tray lives on the main thread, so the change is
// posted there; nothing happens when the application has no tray.
void recording(Application& app, bool on);

}  // namespace shell::system
