// Clearing transcript history from this device: all of it, or the families of transcripts recorded
// before a cut-off. Both reach every document of the history (the catalogue, the kept copies and
// the state of every account with one here, signed in or not) and leave every account unjoined, so
// nothing is sent or restored until the user enrols again. Neither talks to the cloud.
#include <set>

#include "apps/api/account_sync/history/history.h"
#include "apps/api/account_sync/history/operations.h"
#include "base/fs/folder.h"
#include "base/result.h"

namespace account_sync::history {

namespace {

using sync::RemoteError;
using sync::RemoteResult;

RemoteResult<bool> is_folder(const std::filesystem::path& parent, const base::fs::Entry& entry) {
  if (entry.type != base::fs::EntryType::unknown) return entry.type == base::fs::EntryType::directory;
  auto status = base::fs::link_status(parent / entry.name);
  if (!status) return std::unexpected(RemoteError::invalid_response);
  return status->type == base::fs::FileType::directory;
}

RemoteResult<std::vector<base::fs::Entry>> folders_in(const std::filesystem::path& dir) {
  auto entries = base::fs::list_dir(dir);
  if (!entries) return std::unexpected(RemoteError::invalid_response);
  std::vector<base::fs::Entry> out;
  for (auto& entry : *entries)
    if (TRY(is_folder(dir, entry))) out.push_back(std::move(entry));
  return out;
}

// Every account folder two levels below `accounts` that holds `history.json` or its SQLite file.
// A missing accounts folder has none.
RemoteResult<std::vector<std::filesystem::path>> account_documents(const std::filesystem::path& accounts) {
  auto root = base::fs::file_status_if_present(accounts);
  if (!root || !*root) return std::vector<std::filesystem::path>{};
  std::vector<std::filesystem::path> out;
  for (const auto& project : TRY(folders_in(accounts))) {
    for (const auto& user : TRY(folders_in(accounts / project.name))) {
      const auto document = accounts / project.name / user.name / "history.json";
      for (const auto& candidate : {document, history_disk::database_path(document)}) {
        auto present = base::fs::is_present(candidate);
        if (!present) return std::unexpected(RemoteError::invalid_response);
        if (*present) {
          out.push_back(document);
          break;
        }
      }
    }
  }
  return out;
}

// The family root of a row, when it decodes as a transcript record.
RemoteResult<std::optional<base::Uuid>> root_of(const json::Value& row) {
  const auto record = TRY(decode(row));
  if (transcript_of(record) == nullptr) return std::nullopt;
  return family_root(record);
}

}  // namespace

RemoteResult<void> History::clear_local_history(std::stop_token stop) {
  auto gate = run_gate_.enter(std::move(stop));
  if (!gate) return std::unexpected(RemoteError::superseded);
  std::lock_guard hold(mutex_);
  raise_source_epoch();

  auto cleared = [&]() -> RemoteResult<void> {
    for (const auto& document : TRY(account_documents(accounts_))) {
      auto s = TRY(history_disk::read<State>(document));
      s.rows.clear();
      s.outbox.clear();
      s.eligible.clear();
      s.excluded_attempts.clear();
      s.hidden.clear();
      s.refused_edits.clear();
      State defaults;
      s.epoch = defaults.epoch;
      s.generation = defaults.generation;
      s.enrollment.reset();
      s.joined = false;
      s.trust.reset();
      s.preview.reset();
      s.last_success_ms.reset();
      s.error.reset();
      s.poll_cursor.reset();
      s.catalog_cursor = defaults.catalog_cursor;
      TRY(history_disk::write(document, s));
    }
    return {};
  }();
  // No cached state may outlive a rewrite of its file, also when a later write failed.
  states_.clear();
  TRY(std::move(cleared));

  auto catalogue = TRY(catalog());
  catalogue.edit().records.clear();
  catalogue.edit().skipped.clear();
  TRY(catalogue.save());
  const auto kept_path = root_ / "kept.json";
  auto kept = TRY(history_disk::read<history_disk::Rows>(kept_path));
  kept.clear();
  return history_disk::write(kept_path, kept);
}

RemoteResult<void> History::clear_local_before(std::uint64_t before_ms, std::stop_token stop) {
  auto gate = run_gate_.enter(std::move(stop));
  if (!gate) return std::unexpected(RemoteError::superseded);
  std::lock_guard hold(mutex_);
  raise_source_epoch();

  auto catalogue = TRY(catalog());
  const auto kept_path = root_ / "kept.json";
  auto kept = TRY(history_disk::read<history_disk::Rows>(kept_path));
  std::vector<std::pair<std::filesystem::path, State>> states;
  for (const auto& document : TRY(account_documents(accounts_)))
    states.emplace_back(document, TRY(history_disk::read<State>(document)));

  // The removed roots (first transcripts recorded before the cut-off) and their attempts. Nothing
  // is changed yet when a row does not decode.
  std::set<base::Uuid> roots;
  std::set<base::Uuid> attempts;
  auto gather = [&](const history_disk::Rows& rows) -> RemoteResult<void> {
    for (const auto& [id, value] : rows.items()) {
      const auto record = TRY(decode(value));
      const auto* t = transcript_of(record);
      if (t == nullptr || t->original() == nullptr || t->original()->recorded_at_ms >= before_ms) continue;
      roots.insert(id);
      attempts.insert(t->original()->attempt_id);
    }
    return {};
  };
  TRY(gather(catalogue->records));
  TRY(gather(kept));
  for (const auto& [path, s] : states) TRY(gather(s.rows));

  const auto stays = [&](const base::Uuid& id, const json::Value& value) {
    if (roots.contains(id)) return false;
    auto root = root_of(value);
    return !root || !*root || !roots.contains(**root);
  };
  catalogue.edit().records.retain(stays);
  kept.retain(stays);

  auto written = [&]() -> RemoteResult<void> {
    for (auto& [path, s] : states) {
      s.rows.retain(stays);
      s.drop_refused_edits_without_row();
      s.joined = false;
      s.enrollment.reset();
      s.outbox.clear();
      s.eligible.clear();
      s.preview.reset();
      // The projection must not make them eligible for upload again.
      for (const auto& attempt : attempts) s.excluded_attempts.insert(attempt);
      TRY(history_disk::write(path, s));
    }
    return {};
  }();
  states_.clear();
  TRY(std::move(written));

  catalogue.edit().skipped.retain([&](const base::Uuid& id) { return !attempts.contains(id); });
  TRY(catalogue.save());
  return history_disk::write(kept_path, kept);
}

}  // namespace account_sync::history
