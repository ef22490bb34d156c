// The two commands with which the main page finishes a dictation: prepare_delivery (wait for the
// job's mode processing) and deliver_transcript (check the text against its job, session and mode
// result, then paste it once into the application that had focus). Both run as task commands on the
// shared runtime; the paste itself is serialised process-wide. Also writes State/last-delivery.json.
#pragma once

#include <chrono>
#include <memory>
#include <string_view>

#include "apps/desktop/delivery/mode_results.h"
#include "apps/desktop/ipc/dispatch.h"
#include "apps/desktop/shell/application.h"
#include "platform/clipboard/clipboard.h"
#include "platform/paste/paste.h"

namespace shell::delivery {

inline constexpr std::string_view kNoUsableText = "No usable transcript to copy.";
inline constexpr std::string_view kInvalidSession = "Invalid completed session.";
inline constexpr std::string_view kInvalidJob = "Invalid completed job.";
inline constexpr std::string_view kModeNotCompleted = "Mode processing has not completed. Original text is retained.";
inline constexpr std::string_view kModeMismatch =
    "Mode processing did not produce this result. Copy the saved original or retry processing.";
inline constexpr std::string_view kJobsUnavailable = "Saved jobs unavailable. Copy the transcript from history.";
inline constexpr std::string_view kJobMissing = "The completed job is unavailable. Copy the transcript from history.";
inline constexpr std::string_view kNotThisDictation = "This text does not belong to that dictation. Copy it from history.";
inline constexpr std::string_view kNotEligible =
    "Only a dictation recorded since Pellwick Ziduvid started is inserted automatically. Copy it from history.";
inline constexpr std::string_view kAlreadyDelivered = "Already delivered.";
inline constexpr std::string_view kDeliveryUnavailable =
    "Text delivery unavailable. Copy the saved transcript from history.";
inline constexpr std::string_view kPrepareTimedOut = "Mode processing did not finish. The original transcript is saved.";
inline constexpr std::size_t kMaxTextBytes = 4'194'304;
inline constexpr auto kPrepareWait = std::chrono::seconds(930);
inline constexpr auto kNoticeHold = std::chrono::milliseconds(2600);
inline constexpr auto kPastedHold = std::chrono::milliseconds(350);

struct Services {
  std::shared_ptr<platform::clipboard::Clipboard> clipboard;
  std::shared_ptr<platform::paste::Paste> keys;
  ModeResultsSource modes;
  // The selection a command mode replaces is still in place (the context reader's check); none:
  // replacements are refused.
  std::function<bool(std::string_view session)> replacement_valid = nullptr;
  // Releases the session's captured context, not waited for; none: nothing to release.
  std::function<void(std::string_view session)> forget_context = nullptr;
  std::function<bool(const Target&)> secure_field = nullptr;
};

// prepare_delivery and deliver_transcript. The application's frontmost layer is required for a paste.
Operations operations(const std::shared_ptr<Application>& app, std::shared_ptr<Services> services);

}  // namespace shell::delivery
