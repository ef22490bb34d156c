// Quitting without losing a dictation. Every way of quitting ends in request_quit, which does not
// exit: it asks the main page to wind its session down (quillo-quit) and starts a five-second
// fallback. The page's quit_ready, or the fallback, runs the shutdown: the recorder finishes and
// confirms its last recording on disk, the local speech model is deselected and its worker awaited
// (at most 100 readings 50 ms apart), and only then does the process exit with status 0. When the
// last recording is not secured, the quit is abandoned, the recorder takes recordings again and
// the main window comes forward.
#pragma once

#include <chrono>
#include <memory>
#include <stop_token>

#include "apps/desktop/shell/application.h"

namespace shell {

inline constexpr std::chrono::seconds kQuitFallback{5};
inline constexpr int kWorkerReadings = 100;
inline constexpr std::chrono::milliseconds kWorkerReadingGap{50};

// Idempotent while a quit is under way: one event, one fallback. Any thread.
void request_quit(const std::shared_ptr<Application>& app);

// The shutdown sequence. Blocks on the recorder and on the local model's worker (that wait ends
// early when `stop` is requested); call it on the runtime, never the main thread.
void shutdown(const std::shared_ptr<Application>& app, std::stop_token stop = {});

}  // namespace shell
