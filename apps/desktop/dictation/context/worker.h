#pragma once
// The context reader of the running application: one worker thread that owns every accessible
// element it reads, the retained Command-mode selection and all clipboard and running-application
// reads, fed through a channel of 8 requests. The worker is stopped and joined when the reader goes.

#include <memory>

#include "apps/desktop/dictation/context/reader.h"
#include "apps/desktop/dictation/context/sources.h"
#include "base/clock.h"
#include "platform/accessibility/accessibility.h"

namespace shell::context {

// Starts the worker thread. `clock` times the callers' waits for answers.
std::shared_ptr<ContextReader> make_reader(std::shared_ptr<platform::accessibility::Accessibility> accessibility,
                                           std::shared_ptr<Sources> sources, std::shared_ptr<base::Clock> clock);

}  // namespace shell::context
