// The main page's storage commands: what the application keeps on disk (`storage_status`), a
// reviewed deletion of recordings before a date (`storage_preview`, then `storage_clear`), the
// deletion of all history (`history_delete`) and the page's word that it has reloaded after one
// (`history_resume`); and the idle rule every storage-changing command asks first.
//
// The deletions hold the shell's storage gate for their whole run, so no recording starts or is
// imported while data disappears; they only try it, never wait. They change the stores in one
// order (the API's recordings and jobs, the native recordings, the transcript history, the saved
// context, the shell's own state) and stop at the first failure: what went stays gone, and the
// sentence says to retry, which finds nothing more to delete where the first run succeeded.
//
// The bodies run as task commands on the shared runtime and block on the recorder and the disk;
// the native-recording walks run on a thread of their own, which the command waits for.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "apps/desktop/dictation/context/reader.h"
#include "apps/desktop/history/history.h"
#include "apps/desktop/ipc/dispatch.h"
#include "apps/desktop/shell/application.h"
#include "base/json/codec.h"

namespace shell::storage_controls {

inline constexpr std::string_view kNotIdle = "Finish recording and transcription before clearing storage.";
inline constexpr std::string_view kDeletionRunning = "History deletion is still running.";
inline constexpr std::string_view kMaintenanceTryAgain =
    "Recording or history maintenance is in progress. Try again shortly.";
inline constexpr std::string_view kMaintenance = "Recording or history maintenance is in progress.";
inline constexpr std::string_view kStopBeforeHistory =
    "Stop recording and wait for transcription to finish before deleting history.";
inline constexpr std::string_view kRecordingsUnavailable = "Saved recordings unavailable.";
inline constexpr std::string_view kHistoryUnavailable = "Saved history unavailable.";
inline constexpr std::string_view kAudioNotRemoved =
    "Some history was deleted, but local audio could not be removed. Retry deletion.";
inline constexpr std::string_view kAudioCleanupFailed =
    "Some history was deleted, but local audio cleanup failed. Retry deletion.";
inline constexpr std::string_view kCopiesNotCleared =
    "Local transcript copies could not be cleared. Retry history deletion.";
inline constexpr std::string_view kReviewAgain = "Review storage deletion again before confirming.";
inline constexpr std::string_view kClearAudioFailed = "Local audio cleanup failed. Review and retry deletion.";
inline constexpr std::string_view kNoDeletionDate = "Deletion date unavailable.";
inline constexpr std::string_view kClearCopiesFailed =
    "Local transcript copies could not be cleared. Review and retry deletion.";
inline constexpr std::string_view kChooseEarlierDate = "Choose a date through yesterday.";
inline constexpr std::string_view kUseDeleteAll = "Use Delete all audio and transcripts for all history.";
inline constexpr std::string_view kUsageUnavailable = "Storage usage unavailable.";

// What the storage commands reach beside the application.
struct Services {
  std::shared_ptr<Application> app;
  std::shared_ptr<context::ContextReader> context;
  // The transcript history, or null while the application has none.
  std::function<std::shared_ptr<history::History>()> history = [] { return nullptr; };
};

// True when the main page's snapshot says a dictation is under way ("requesting", "capturing",
// "saving", "queued" or "transcribing"); a missing snapshot or state, or a state that is no
// text, is not busy. Pure.
bool busy(const std::optional<base::json::Value>& snapshot);

// Nothing when storage may change now, else why not: the recorder's own error, or the refusal
// while something records, a dictation start is pending, the page reloads after a deletion, or
// the page is busy. Blocks on the recorder and the dictation strand; never from the strand.
std::expected<void, std::string> idle(Shell& shell);

Operations operations(Services services);

}  // namespace shell::storage_controls
