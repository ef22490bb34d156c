/*
 * Provides the named operations that move settings out to a file and back in. backup_operations
 * binds each name to a handler, and every handler first checks that the call comes from the main
 * window, then reads its arguments if it has any, and opens the local service before touching
 * stored data. An import takes two calls: the preview reads and decodes the chosen file, and apply
 * or discard later refers to it by import id. Errors travel back as the text the page receives.
 */
#include "apps/desktop/portable/backup.h"

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "apps/desktop/ipc/records.h"
#include "apps/desktop/ipc/security.h"
#include "apps/desktop/portable/backup_records.h"
#include "apps/desktop/portable/binding.h"
#include "base/fs/atomic_file.h"
#include "base/fs/read.h"
#include "base/fs/status.h"
#include "base/result.h"

namespace shell::portable {

namespace local = account_sync::local;
namespace wire = account_sync::wire;

namespace {

using Json = base::json::Value;
using Chosen = std::optional<platform::dialog::ChosenFile>;

std::vector<platform::dialog::FileFilter> backup_filters() { return {{std::string(kBackupFilter), {"json"}}}; }

// Asks for the service on every call and keeps none between calls, so a failure to open it is
// reported by the operation that needed it.
std::expected<std::shared_ptr<local::Service>, std::string> open_local(const BackupServices& s) {
  auto service = s.local();
  if (!service) return std::unexpected(std::move(service).error());
  return std::move(*service);
}

// The dialog's answer; none when the user canceled or the dialog could not be shown, which the
// page cannot tell apart.
Chosen ask(const BackupServices& s, const std::function<Chosen()>& dialog, std::stop_token stop) {
  Chosen chosen;
  // The dialog runs through on_main, and its answer comes back through the captured variable. A
  // false return counts as no choice.
  if (!s.on_main([&] { chosen = dialog(); }, std::move(stop))) return std::nullopt;
  return chosen;
}

// The file's bytes, read only when its size allows a portable file; more bytes than the size said
// (a file growing under us) refuse it too.
std::expected<std::string, std::string> read_backup_file(const std::filesystem::path& path) {
  auto status = base::fs::file_status(path);
  // A missing file and an oversized one give the same sentence.
  if (!status || status->size > wire::kMaxBackupBytes) return std::unexpected(std::string(kInvalidFile));
  std::string bytes;
  bool too_large = false;
  auto read = base::fs::read_chunks(path, 64 * 1024, [&](std::string_view piece) {
    // Checked before appending, so the buffer never grows past the limit, whatever size was
    // reported earlier.
    if (bytes.size() + piece.size() > wire::kMaxBackupBytes) {
      too_large = true;
      return false;
    }
    bytes.append(piece);
    return true;
  });
  // too_large is tested by itself, so the refusal does not depend on how a read stopped by the
  // callback is reported.
  if (!read || too_large) return std::unexpected(std::string(kInvalidFile));
  return bytes;
}

// Called only after an apply or a rollback has succeeded: sends the applied event, then calls
// wake.
void announce(const BackupServices& s) {
  s.emit(kApplied);
  s.wake();
}

// Caller and arguments are checked before the dialog opens, so a refused call never shows one. The
// service is opened only once a readable file is in hand. The answer is the preview, or null when
// nothing was chosen.
Answer import_preview(const BackupServices& s, const security::Caller& caller, const Json& json,
                      std::stop_token stop) {
  TRY(security::window_only(caller, "main"));
  const auto args = TRY(records::read<ImportPreviewArgs>(json));
  const Chosen chosen = ask(s, [&] { return s.open_dialog->choose(backup_filters()); }, std::move(stop));
  if (!chosen) return nullptr;
  // A choice without a path cannot be read here, so the user is asked for a local file; this is an
  // error, unlike canceling.
  if (!chosen->path) return std::unexpected(std::string(kChooseLocalFile));
  const std::string bytes = TRY(read_backup_file(*chosen->path));
  auto service = TRY(open_local(s));
  // Only the unsupported version keeps its own sentence; every other decoding error is reported as
  // an invalid file.
  auto backup = wire::Backup::decode(bytes);
  if (!backup)
    return std::unexpected(std::string(backup.error().text == kUnsupportedVersion ? kUnsupportedVersion : kInvalidFile));
  // Settings and dictionary entries go into one list, settings first, because the preview takes
  // them together.
  std::vector<wire::ExportRecord> records = backup->settings;
  records.insert(records.end(), backup->dictionary.begin(), backup->dictionary.end());
  auto preview = service->preview(records, args.categories, args.mode, local::Disposition::restore_once,
                                  backup->export_id, local::source::File{});
  if (!preview) return std::unexpected(std::move(preview).error().message);
  return base::json::to_value(*preview);
}

// Looks up where the pending import came from before applying it, and announces the change only
// once there is a receipt.
Answer import_apply(const BackupServices& s, const security::Caller& caller, const Json& json) {
  TRY(security::window_only(caller, "main"));
  const auto args = TRY(records::read<ImportApplyArgs>(json));
  auto service = TRY(open_local(s));
  auto source = service->pending_source(args.import_id);
  if (!source) return std::unexpected(std::move(source).error().message);
  // An import of the account's own records is carried out by the sync confirm alone.
  if (*source && std::holds_alternative<local::source::Cloud>(**source))
    return std::unexpected(std::string(kNotPreviewed));
  auto receipt = service->apply(args.import_id, args.choices);
  if (!receipt) return std::unexpected(std::move(receipt).error().message);
  announce(s);
  return base::json::to_value(*receipt);
}

// Passes on the revision the page expects along with the import and snapshot ids. A refusal
// returns before announce, so no applied event is sent for it.
Answer rollback(const BackupServices& s, const security::Caller& caller, const Json& json) {
  TRY(security::window_only(caller, "main"));
  const auto args = TRY(records::read<RollbackArgs>(json));
  auto service = TRY(open_local(s));
  auto receipt = service->rollback(args.import_id, args.rollback_snapshot_id, args.expected_local_revision);
  if (!receipt) return std::unexpected(std::move(receipt).error().message);
  announce(s);
  return base::json::to_value(*receipt);
}

// Drops a preview by its id. Nothing is announced, and success is answered with null.
Answer import_discard(const BackupServices& s, const security::Caller& caller, const Json& json) {
  TRY(security::window_only(caller, "main"));
  const auto args = TRY(records::read<ImportDiscardArgs>(json));
  auto service = TRY(open_local(s));
  if (auto discarded = service->discard_preview(args.import_id); !discarded)
    return std::unexpected(std::move(discarded).error().message);
  return nullptr;
}

// The backup is made and turned into text before the dialog opens, so an export error appears
// without asking for a place first. The answer is true when saved and false when nothing was
// chosen.
Answer export_file(const BackupServices& s, const security::Caller& caller, std::stop_token stop) {
  TRY(security::window_only(caller, "main"));
  auto service = TRY(open_local(s));
  // One reading of the clock serves both the backup and the suggested name, so the two cannot fall
  // on different days around midnight.
  const std::uint64_t now = s.clock->unix_ms();
  auto backup = service->export_backup(now);
  if (!backup) return std::unexpected(std::move(backup).error().message);
  // The file holds the data of this moment, not of the moment the user confirms the dialog.
  const std::string text = backup->text();
  const std::string name = backup_file_name(now);
  const Chosen chosen = ask(s, [&] { return s.save_dialog->choose(backup_filters(), name); }, std::move(stop));
  if (!chosen) return false;
  if (!chosen->path) return std::unexpected(std::string(kChooseLocalFile));
  // Beside the target and renamed over it: a failed write leaves an earlier backup at that path whole.
  if (!base::fs::write_file_atomically(*chosen->path, text)) return std::unexpected(std::string(kFileNotSaved));
  return true;
}

Answer theme(const BackupServices& s, const security::Caller& caller, const Json& json) {
  TRY(security::window_only(caller, "main"));
  const auto args = TRY(records::read<ThemeArgs>(json));
  auto service = TRY(open_local(s));
  if (auto set = service->set_theme(args.id, args.kind); !set) return std::unexpected(std::move(set).error().message);
  return nullptr;
}

// Joins the local status and the sync status into one object. If either fails the whole call
// fails, so the page never gets half an answer. A missing last import or theme is given as null,
// which keeps the keys present.
Answer status(const BackupServices& s, const security::Caller& caller) {
  TRY(security::window_only(caller, "main"));
  auto service = TRY(open_local(s));
  auto local_status = service->status();
  if (!local_status) return std::unexpected(std::move(local_status).error().message);
  Json sync = TRY(s.sync_status());
  Json answer = Json::object();
  answer["sync_available"] = true;
  answer["last_import"] = local_status->last_import ? base::json::to_value(*local_status->last_import) : Json(nullptr);
  answer["kept"] = base::json::to_value(local_status->kept);
  answer["theme"] = local_status->theme ? base::json::to_value(*local_status->theme) : Json(nullptr);
  answer["sync"] = std::move(sync);
  return answer;
}

}  // namespace

// The day is counted in UTC, not local time: 1700000000000 ms gives 2023-11-14, even where the
// local date is already the 15th. Zero padding makes the names sort by date.
std::string backup_file_name(std::uint64_t unix_ms) {
  using namespace std::chrono;
  const year_month_day date{floor<days>(sys_time<milliseconds>(milliseconds(unix_ms)))};
  return fmt::format("quillo-settings-{:04}-{:02}-{:02}.json", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
}

Operations backup_operations(BackupServices services) {
  // Every handler holds a share of the one constant copy, so the services live as long as any
  // operation does.
  auto s = std::make_shared<const BackupServices>(std::move(services));
  Operations ops;
  // Only this operation and the export take a stop token, since they are the ones that wait for a
  // dialog.
  ops["portable_import_preview"] = [s](const security::Caller& caller, const Json& args, std::stop_token stop) {
    return import_preview(*s, caller, args, std::move(stop));
  };
  ops["portable_import_apply"] = [s](const security::Caller& caller, const Json& args) {
    return import_apply(*s, caller, args);
  };
  ops["portable_rollback"] = [s](const security::Caller& caller, const Json& args) { return rollback(*s, caller, args); };
  ops["portable_import_discard"] = [s](const security::Caller& caller, const Json& args) {
    return import_discard(*s, caller, args);
  };
  ops["portable_export"] = [s](const security::Caller& caller, const Json&, std::stop_token stop) {
    return export_file(*s, caller, std::move(stop));
  };
  ops["portable_theme"] = [s](const security::Caller& caller, const Json& args) { return theme(*s, caller, args); };
  ops["portable_status"] = [s](const security::Caller& caller, const Json&) { return status(*s, caller); };
  return ops;
}

}  // namespace shell::portable
