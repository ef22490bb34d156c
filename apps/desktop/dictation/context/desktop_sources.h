// The context reader's sources on this desktop: the frontmost-application layer, the clipboard
// layer and the process table. Any thread.
#pragma once

#include <cstdint>
#include <memory>

#include "apps/desktop/dictation/context/sources.h"
#include "platform/clipboard/clipboard.h"
#include "platform/frontmost/frontmost.h"

namespace shell::context {

// Either layer may be missing (the platform offers none): then there is no frontmost application,
// or no clipboard text.
std::shared_ptr<Sources> desktop_sources(std::shared_ptr<platform::frontmost::Frontmost> frontmost,
                                         std::shared_ptr<platform::clipboard::Clipboard> clipboard);

}  // namespace shell::context
