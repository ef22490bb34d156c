// Live preview of the recording in progress, for local speech models only: `capture_preview_start`
// starts one loop per recording that every 50 ms (on the application's clock) looks at the 16 kHz
// copy recorded so far and, when it has grown, runs the local provider's preview on it, offers the
// text to the mode's speculative draft and sends it to the main page as `quillo-preview`;
// `capture_preview` runs one preview on request. `final_ahead` starts the local transcription of a
// finished recording the moment it stops; its result is only timed.
//
// At most one preview inference runs in the process: the API's preview slot is only ever tried, so
// a busy slot skips a pass instead of queueing, and no preview runs while a job is unfinished. The
// loop and `final_ahead` are tasks of the shared runtime that block; the commands block on the
// recorder and the storage gate.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "apps/api/providers/provider.h"
#include "apps/desktop/dictation/capture_commands.h"
#include "apps/desktop/ipc/security.h"

namespace shell::transcription {

inline constexpr std::string_view kNeedsLocalModel = "Preview requires a local model.";
inline constexpr std::string_view kCaptureNotActive = "Capture is no longer active.";
inline constexpr std::chrono::milliseconds kPreviewPass{50};
// Half a second of 16 kHz 16-bit mono audio: less is not worth recognising.
inline constexpr std::uint64_t kPreviewMinimumBytes = 16'000;

// The preview audio of the recording in progress (read under the storage gate in the program).
using PreviewRead = std::function<std::expected<providers::SavedAudio, std::string>(std::stop_token)>;

// One recording's preview loop. Used from one thread at a time.
class PreviewLoop {
 public:
  // `read` defaults to the recording's preview audio, read while the storage gate is held.
  PreviewLoop(CaptureServices services, base::Uuid id, ::transcription::TranscriptionOptions options,
              PreviewRead read = nullptr);

  // One pass (without its sleep). False once the loop has ended: the recording is no longer
  // captured, and its id has left the running previews.
  bool pass(std::stop_token stop);
  // Passes every 50 ms until one ends the loop; a stop request ends it too.
  void run(std::stop_token stop);
  // The prepared byte count at the last preview tried.
  std::uint64_t watermark() const { return watermark_; }

 private:
  void end();

  CaptureServices services_;
  base::Uuid id_;
  ::transcription::TranscriptionOptions options_;
  PreviewRead read_;
  std::uint64_t watermark_ = 0;
};

Answer capture_preview_start(const CaptureServices& services, const security::Caller& caller,
                             const base::json::Value& args);
Answer capture_preview(const CaptureServices& services, const security::Caller& caller, const base::json::Value& args);

// Runs the local transcription of the stopped recording as a task of the shared runtime, marking
// "final_ahead_start" and then "final_ahead_done" or "final_ahead_failed"; the transcript is dropped.
// Never blocks.
void final_ahead(CaptureServices services, base::Uuid id, ::transcription::TranscriptionOptions options);

}  // namespace shell::transcription
