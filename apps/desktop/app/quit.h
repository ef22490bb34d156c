// Quitting without losing a dictation. Every way of quitting ends in request_quit, which does not
// exit: it asks the main page to wind its session down (quillo-quit) and starts a five-second
// fallback. The page's quit_ready, or the fallback, runs the shutdown: the recorder finishes and
// confirms its last recording on disk, and only then does the process exit with status 0. When the
// last recording is not secured, the quit is abandoned, the recorder takes recordings again and
// the main window comes forward.
#pragma once

#include <chrono>
#include <memory>

#include "apps/desktop/shell/application.h"

namespace shell {

inline constexpr std::chrono::seconds kQuitFallback{5};

// Idempotent while a quit is under way: one event, one fallback. Any thread.
void request_quit(const std::shared_ptr<Application>& app);

// The shutdown sequence. Blocks on the recorder; call it on the runtime, never the main thread.
void shutdown(const std::shared_ptr<Application>& app);

}  // namespace shell
