// The main page's backup commands: `portable_import_preview` (a portable file chosen in the open
// dialog, previewed and kept as the pending import), `portable_import_apply`, `portable_rollback`,
// `portable_import_discard`, `portable_export` (the current data written to a file chosen in the
// save dialog), `portable_theme` and `portable_status`. Each checks the window first, then reaches
// the sync engine's local service, whose lock orders it with every other change of the local data.
//
// No lock is held while a dialog is open: the dialog runs on the main thread and the command's task
// waits for it. A file to import is refused unread when larger than a portable file may be; an
// export replaces the chosen file atomically, so a failed write leaves an earlier backup whole.
// Task commands; any thread but the main one.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "apps/api/account_sync/local/service.h"
#include "apps/desktop/ipc/dispatch.h"
#include "base/clock.h"
#include "platform/dialog/open_file.h"
#include "platform/dialog/save_file.h"

namespace shell::portable {

inline constexpr std::string_view kBackupFilter = "Quillo settings";
inline constexpr std::string_view kChooseLocalFile = "Choose a local file.";
inline constexpr std::string_view kInvalidFile = "invalid_file";
inline constexpr std::string_view kUnsupportedVersion = "unsupported_version";
inline constexpr std::string_view kNotPreviewed = "not_previewed";
inline constexpr std::string_view kFileNotSaved = "The file could not be saved.";

struct BackupServices {
  // The sync engine's local service, opened on first use; or the engine's refusal ("unavailable").
  std::function<std::expected<std::shared_ptr<account_sync::local::Service>, std::string>()> local;
  // Runs `show` on the main thread and waits until it returned; false when it could not run there
  // (the windows are gone, or `stop` came first).
  std::function<bool(const std::function<void()>& show, std::stop_token stop)> on_main;
  std::shared_ptr<platform::dialog::OpenFileDialog> open_dialog;
  std::shared_ptr<platform::dialog::SaveFileDialog> save_dialog;
  // Sends the "quillo-sync" notice of a kind to the main window, and asks the sync loop for a run.
  std::function<void(std::string_view kind)> emit;
  std::function<void()> wake;
  // The signed-in account's sync status, null when no account is signed in; or the refusal text of
  // a failed engine state load.
  std::function<std::expected<base::json::Value, std::string>()> sync_status;
  // Dates the export and its suggested file name.
  std::shared_ptr<base::Clock> clock;
};

Operations backup_operations(BackupServices services);

// "quillo-settings-YYYY-MM-DD.json" for the UTC date of `unix_ms`.
std::string backup_file_name(std::uint64_t unix_ms);

}  // namespace shell::portable
