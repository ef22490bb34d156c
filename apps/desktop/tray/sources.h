// Where the tray's facts come from in the running application: the shell state, the recorder, the
// job store, the mode services and the settings object. Every read may block (the microphone
// list, the login item, the settings object): the watcher's thread only, never the main thread.
#pragma once

#include <memory>

#include "apps/desktop/shell/application.h"
#include "apps/desktop/tray/menu/gather.h"

namespace shell::tray {

// Reads from `app`, which must outlive it.
std::unique_ptr<Sources> sources(Application& app);

// The dictation phase as the icon shows it. Blocks briefly on the dictation strand; not on the
// main thread.
Phase phase(Application& app);

}  // namespace shell::tray
