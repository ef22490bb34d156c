// The main page's capture commands: `capture_start`, `capture_stop` and `capture_status` drive the
// one native recording; `capture_import` hands a finished one to the API's recording store;
// `capture_get` and `capture_list` read the saved ones from both stores and `capture_delete`
// removes one; `capture_preview_start` and `capture_preview` show the words of the recording in
// progress (transcription/preview.h). Around the recorder they
// bind the dictation's mode before the first sample, capture the application's context beside the
// start, and record the stop.
//
// The bodies run as task commands on the shared runtime and block on the recorder; the context
// capture runs on as a task of its own that no command waits for.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "apps/desktop/dictation/capture_modes.h"
#include "apps/desktop/dictation/context/reader.h"
#include "apps/desktop/ipc/dispatch.h"
#include "apps/desktop/shell/application.h"

namespace shell {

inline constexpr std::string_view kMaintenance = "History maintenance is in progress. Try recording again shortly.";
inline constexpr std::string_view kCleanupFinishing =
    "History cleanup is finishing. Try recording again after the app reloads.";
inline constexpr std::string_view kCaptureDisabled = "Capture is disabled during a probe or shutdown.";
inline constexpr std::string_view kNoDefaultMode = "Default mode unavailable.";
inline constexpr std::string_view kSavedAudioUnavailable = "Saved audio unavailable.";
inline constexpr std::string_view kCouldNotRestore = "Could not restore saved audio.";
inline constexpr std::string_view kInvalidRetainedMetadata = "Invalid retained metadata.";
inline constexpr std::string_view kDeleteMaintenance =
    "Recording or history maintenance is in progress. Try again shortly.";
inline constexpr std::string_view kStopBeforeDeleting = "Stop recording before deleting audio.";
inline constexpr std::string_view kCouldNotDelete = "Could not delete audio; wait for active jobs to finish.";

// What the capture commands reach beside the application (its shell state, runtime, clock, API
// service and native store).
struct CaptureServices {
  std::shared_ptr<Application> app;
  std::shared_ptr<context::ContextReader> context;
  // The process-wide mode service, or the message of why it cannot open.
  std::function<std::expected<std::shared_ptr<CaptureModes>, std::string>()> modes;
};

Operations capture_operations(CaptureServices services);

// Deletes a saved recording from both stores with its bound mode, draft and captured context;
// refuses while it records or while the job store refuses (one of its jobs is unfinished). Blocks; any thread that may block.
std::expected<void, std::string> capture_delete(const CaptureServices& services, const security::Caller& caller,
                                                const base::Uuid& id);

}  // namespace shell
