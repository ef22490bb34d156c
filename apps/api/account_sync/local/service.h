// The local half of account sync: the state document `portable.json` beside the desktop stores,
// and the one commit path through which sync and imports change those stores. A commit writes the
// crash journal first, then the stores, then the state (the commit point), then removes the
// journal; a commit cut short is undone from the journal when the service next opens. A journal
// is removed only once the stores are known to match the state again, so a failed undo is tried
// again by the next opening instead of leaving a half-written change to pass for a user's edit.
//
// Operations run one at a time under the service lock (a one-permit gate): the operations here that
// take no Hold take it themselves; read_state, write_state, refresh and commit are the steps of a
// caller that holds it. Blocks on disk I/O and on the stores; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include "apps/api/account_sync/local/records.h"
#include "apps/api/account_sync/portable/portable.h"
#include "apps/api/account_sync/wire/backup.h"
#include "apps/api/transcription/error.h"
#include "base/sync/gate.h"
#include "base/sync/watch.h"

namespace account_sync::local {

using transcription::ApiError;
using transcription::Result;

// "storage_failed", retryable: the state could not be read or the journal settled.
ApiError storage();
// "invalid_request", not retryable, with `message`.
ApiError invalid(std::string message);
// SHA-256 (lower-case hex) of the compact array of [record id text, content] pairs in id order.
std::string digest(const portable::Projection& records);

// Reads one of a pending import's stored records; nothing when it does not decode.
std::optional<wire::ExportRecord> decode_export(const json::Value& value);
// The shadows as the status command lists them, in setting-key order.
std::vector<Kept> kept(const portable::Shadows& shadows);

// The messages of the import, export and theme operations.
inline constexpr std::string_view kChooseCategories = "Choose settings, dictionary or both.";
inline constexpr std::string_view kExportTooLarge =
    "The dictionary is larger than a portable file allows (200 entries of each kind, 256 KiB). Nothing was removed.";
inline constexpr std::string_view kUnknownTheme = "Unknown theme.";

// The local data as the sync engine and the export see it.
struct Projection {
  base::Uuid device_id;
  std::uint64_t local_revision = 0;
  portable::Projection records;
  Origins origins;
  portable::Shadows shadow;

  // The device a record came from: its origin, else this device.
  base::Uuid origin(const base::Uuid& record_id) const;
};

// A change that arrived from the account: the record's data, or nothing for a deletion.
struct RemoteChange {
  std::optional<wire::Data> content;
  base::Uuid id;
  base::Uuid origin_device_id;
};

// What a commit changes and records, given by the caller that holds the lock and read `state`.
struct Change {
  base::Uuid key;
  Image before;
  Image after;
  std::optional<Snapshot> snapshot;
  Receipt receipt;
};

// What the status command shows of the local state: the last change that can be rolled back, the
// setting values kept beside the local ones, and the theme.
struct LocalStatus {
  std::optional<LastImport> last_import;
  std::vector<Kept> kept;
  std::optional<portable::Theme> theme;
};

class Service {
 public:
  // The points a commit passes, in order; crash tests stop a process at each.
  enum class Step : std::uint8_t { journal_written, stores_written, state_written, journal_removed };
  using StepObserver = std::function<void(Step)>;

  // Creates the folder (0700) and settles a journal an earlier process left (`recover`); a failure
  // of either is the answer.
  static Result<std::shared_ptr<Service>> open(std::filesystem::path folder, std::shared_ptr<portable::Stores> stores,
                                               std::shared_ptr<const portable::Capabilities> capabilities,
                                               StepObserver observer = nullptr);

  std::filesystem::path state_path() const { return folder_ / "portable.json"; }
  std::filesystem::path journal_path() const { return folder_ / "journal.json"; }

  // The commit counter: raised by one after every completed commit.
  const base::sync::Watch<std::uint64_t>& watch() const { return commits_; }

  // The service lock; nothing when `stop` is requested first. Blocks.
  std::optional<base::sync::Gate::Hold> lock(std::stop_token stop = {});

  // The stored state, or a fresh one (not written) while none exists. Unreadable or undecodable:
  // storage(), and the file is left alone.
  Result<State> read_state() const;
  // Replaces `portable.json` atomically.
  Result<void> write_state(const State& state) const;

  // Brings `state` up to date with the stores: identities for dictionary entries that lack one,
  // overtaken shadows dropped, and the digest and revision moved when the projected data changed;
  // writes the state when anything changed. The stores' content, with identities.
  Result<portable::Local> refresh(const base::sync::Gate::Hold& held, State& state);
  // One journaled change of the stores; `state` becomes the state written. On failure the stores
  // are put back and `portable.json` keeps its previous content.
  Result<Receipt> commit(const base::sync::Gate::Hold& held, State& state, const Change& change);
  // Puts the stores back from a journal whose commit never reached its state write, then removes
  // the journal. A failed undo keeps the journal for the next try. Takes the lock.
  Result<void> recover();

  // The refreshed local data as records. Takes the lock.
  Result<Projection> projection();
  // Writes changes that arrived from the account as one commit; the outcome of each incoming
  // setting, by its record id. Takes the lock (not for an empty list, which changes nothing).
  Result<std::map<base::Uuid, json::Value>> apply_remote(const std::vector<RemoteChange>& changes);
  // Moves the dictionary entry with `id` to a new random id as one commit (its origin becomes this
  // device); nothing when no entry has that id. Takes the lock.
  Result<void> rekey_entry(const base::Uuid& id);

  // ---- imports ----

  // What applying `records` (in incoming order, already limited to `categories`) would do to
  // `local`, the refreshed stores' content, under the refreshed `state`. Pure but for a fresh
  // import id and the capability checks.
  Preview compute(const State& state, const portable::Local& local, const std::vector<wire::ExportRecord>& records,
                  const std::vector<wire::Category>& categories, Mode mode, Disposition disposition,
                  const base::Uuid& export_id) const;
  // Previews the incoming records of the chosen categories and keeps the preview (with its records)
  // as the pending import, replacing any earlier one. Takes the lock.
  Result<Preview> preview(const std::vector<wire::ExportRecord>& records, const std::vector<wire::Category>& categories,
                          Mode mode, Disposition disposition, const base::Uuid& export_id, const Source& source);
  // Where the pending import `import_id` came from; nothing when it is not the pending one. Takes the lock.
  Result<std::optional<Source>> pending_source(const base::Uuid& import_id);
  // Carries out the pending import with the user's choices for its conflicts, as one commit. Every
  // outcome but an unreadable state or a failed refresh is a receipt; a repeated import id answers
  // its stored receipt. Takes the lock.
  Result<Receipt> apply(const base::Uuid& import_id, const std::map<base::Uuid, Choice>& choices);
  // Undoes the change whose rollback point is `snapshot_id`, itself as a change that can be undone.
  // A repeated snapshot id answers its stored receipt. Takes the lock.
  Result<Receipt> rollback(const base::Uuid& import_id, const base::Uuid& snapshot_id,
                           std::uint64_t expected_local_revision);
  // Forgets the pending import when it is `import_id`. Takes the lock.
  Result<void> discard_preview(const base::Uuid& import_id);

  // ---- export, theme, status ----

  // The refreshed local data as a checked portable file dated `created_at_ms`; writes nothing but
  // what the refresh writes. Takes the lock for the projection only.
  Result<wire::Backup> export_backup(std::uint64_t created_at_ms);
  // Records the theme the pages show (1 to 64 of A-Z, a-z, 0-9 and "-"; kind "dark" or "light").
  // The same pair again writes nothing. Takes the lock.
  Result<void> set_theme(const std::string& id, const std::string& kind);
  // The projection's shadows, the rollback point and the theme, each read under its own hold.
  Result<LocalStatus> status();

 private:
  Service(std::filesystem::path folder, std::shared_ptr<portable::Stores> stores,
          std::shared_ptr<const portable::Capabilities> capabilities, StepObserver observer);
  void passed(Step step) const;
  // Puts the stores back and removes the journal only when that worked.
  void undo(const Change& change);
  // Raises the commit counter and wakes its watchers.
  void raise_counter();
  // A commit that answers no request, so its receipt is not kept.
  Result<void> commit_unasked(const base::sync::Gate::Hold& held, State& state, Image before, Image after);

  const std::filesystem::path folder_;
  const std::shared_ptr<portable::Stores> stores_;
  const std::shared_ptr<const portable::Capabilities> capabilities_;
  const StepObserver observer_;
  base::sync::Gate gate_;
  base::sync::Watch<std::uint64_t> commits_{0};
};

}  // namespace account_sync::local
