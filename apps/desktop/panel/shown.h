// Whether a dictation's snapshot wants the floating panel on screen, with the default visibility
// ("recording"): on while a dictation is under way, off once it is idle, has succeeded or was
// canceled. A timed notice keeps the panel up on its own (notices.h). Pure; any thread.
#pragma once

#include "base/json/document.h"

namespace shell {

bool panel_shown(const base::json::Value& snapshot);

}  // namespace shell
