// What an update installation asks of the rest of the application before it replaces the tree:
// whether saved transcription jobs are unfinished, the local speech model deselected and its
// worker gone, and the tray's recording mark cleared.
#pragma once

#include <memory>

#include "apps/api/service.h"
#include "apps/desktop/shell/application.h"
#include "apps/desktop/updates/updates.h"

namespace shell::updates {

// Fills the install hooks of `env` from the application's service and the application, which the
// hooks hold weakly: an install that outlives the application finds no tray to clear.
void add_install_hooks(Environment& env, std::shared_ptr<api::Service> service, std::weak_ptr<Application> app);

}  // namespace shell::updates
