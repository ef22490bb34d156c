// Start-up reconciliation of saved context: the recorder first repairs recordings a crash left
// half-written, then every saved-context file (captures/<recording id>.json in the modes folder)
// whose recording exists nowhere (no native capture, no saved recording, no job) is removed. Other
// files there are never touched. Blocks on disk I/O; runs once while the main thread waits.
#pragma once

#include <expected>

#include "apps/api/service.h"
#include "apps/api/transcription/error.h"
#include "apps/desktop/capture/service.h"
#include "apps/desktop/storage/store.h"

namespace shell {

std::expected<void, transcription::ApiError> reconcile(api::Service& service, const capture::Capture& recorder,
                                                       const storage::Store& store);

}  // namespace shell
