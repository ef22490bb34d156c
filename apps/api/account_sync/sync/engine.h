// The account sync engine: one per process, over the local sync service of the desktop stores and
// a folder of per-account state files. Every operation that changes an account's state takes the
// engine lock, loads the state, changes it in memory, saves it whole and atomically, and releases
// the lock, so a failure before the save leaves the file as it was; the status view only loads,
// under the same lock. The engine lock is always taken before the local service's lock, never
// while holding it.
//
// load, save, cycle and the state functions take no lock: their caller holds it. Everything blocks
// on disk I/O, and on the network where a remote is passed; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <variant>

#include "apps/api/account_sync/local/service.h"
#include "apps/api/account_sync/sync/join.h"
#include "apps/api/account_sync/sync/remote.h"
#include "apps/api/account_sync/sync/state.h"
#include "apps/api/transcription/error.h"
#include "base/clock.h"
#include "base/sync/gate.h"

namespace account_sync::sync {

using transcription::ApiError;
using transcription::Result;

// "invalid_request", not retryable: "This account's sync state is unreadable.".
ApiError unreadable();

namespace failure {
struct ConsentChanged {
  friend bool operator==(const ConsentChanged&, const ConsentChanged&) = default;
};
struct NotPreviewed {
  friend bool operator==(const NotPreviewed&, const NotPreviewed&) = default;
};
}  // namespace failure
// Why an engine operation failed: a local step (load, save, projection, applying changes), the
// remote, a consent that changed under a write, or a confirmation without its preview.
struct Failure : std::variant<ApiError, RemoteError, failure::ConsentChanged, failure::NotPreviewed> {
  using variant::variant;
};

// True while the account an operation works for is still the signed-in one, in the same session.
using Still = std::function<bool()>;

// What run did when it did not fail.
enum class Ran : std::uint8_t {
  skipped,    // signed out, paused, or nothing joined
  completed,  // one cycle ran and the state was saved, whether or not it reached its end
};

class Engine {
 public:
  // Creates `dir` private (0700) when missing. `clock` dates successful runs.
  static Result<std::shared_ptr<Engine>> open(std::filesystem::path dir, std::shared_ptr<local::Service> service,
                                              std::shared_ptr<base::Clock> clock);

  const std::filesystem::path& dir() const { return dir_; }
  local::Service& service() const { return *service_; }

  // The engine lock; nothing when `stop` is requested first. Blocks.
  std::optional<base::sync::Gate::Hold> lock(std::stop_token stop = {});

  // The account's state file: the SHA-256 of project id, a zero byte and uid, in hex, ".json".
  std::filesystem::path path(const AccountRef& account) const;
  // The saved state, or a fresh one (not written) while none exists; unreadable() otherwise.
  Result<AccountState> load(const AccountRef& account) const;
  // Replaces the account's file atomically; the storage error on failure, the old file in force.
  Result<void> save(const AccountRef& account, const AccountState& state) const;

  // The status view. Takes the lock.
  Result<Status> status(const AccountRef& account);
  // Sets `paused` and saves, also when it was set. Takes the lock.
  Result<void> set_paused(const AccountRef& account, bool paused);
  // Empties `notices` and saves. Takes the lock.
  Result<void> dismiss_notices(const AccountRef& account);
  // Turns a category off for the whole account (writing the cloud consent when it is on there),
  // then stops it here without a notice about it. Takes the lock; saves only at the end.
  std::expected<void, Failure> turn_off(Remote& remote, const AccountRef& account, wire::Category category);

  // One pass of synchronisation of `state`: the account check, pull and three-way merge, applying
  // the cloud's changes, queuing local changes and pushing the outbox. True when it reached its
  // end; false when nothing is joined or the account was reset. The caller holds the lock and
  // saves `state` afterwards whatever the result.
  std::expected<bool, Failure> cycle(const AccountRef& account, AccountState& state, Remote& remote,
                                     const Still& still);

  // A join preview: reads the account and its records, has the local service preview the chosen
  // categories' live cloud records (kept there as its pending import), counts what the cloud holds
  // and what this device would upload, and parks every record read as the pending cloud import,
  // replacing an earlier one. Takes the lock; every request is made under it.
  std::expected<SyncPreview, Failure> preview(Remote& remote, const AccountRef& account,
                                              const std::vector<wire::Category>& categories,
                                              local::Disposition disposition);
  // Confirms the preview `import_id`: when syncing was chosen, writes the consent of each chosen
  // category that is off (creating the account document when there is none); then applies the
  // local preview with `choices` and, when it applied, records the join against the parked records.
  // Every receipt clears the pending cloud import. Takes the lock; nothing is applied once `still`
  // answers no.
  std::expected<local::Receipt, Failure> confirm(Remote& remote, const AccountRef& account, const Still& still,
                                                 const base::Uuid& import_id,
                                                 const std::map<base::Uuid, local::Choice>& choices);

  // Settles the conflict of record `id`: "incoming" applies the cloud's side (a deletion when the
  // cloud holds none); "local" keeps this device's side, moving a dictionary entry the cloud deleted
  // to a new id so that the next cycle pushes it as a new record. No conflict of that id: nothing
  // is saved. Takes the lock; the state is saved only after the local change succeeded.
  Result<void> resolve(const AccountRef& account, const base::Uuid& id, local::Choice choice);

  // The sync loop's run: under the lock, loads the state, skips a signed-out, paused or unjoined
  // account, otherwise runs one cycle and saves, recording success or the remote failure.
  std::expected<Ran, Failure> run(const AccountRef& account, Remote& remote, const Still& still);
  // Marks the account signed out and forgets its joined categories when it had joined any or
  // queued operations. Takes the lock.
  Result<void> signed_out(const AccountRef& account);

 private:
  Engine(std::filesystem::path dir, std::shared_ptr<local::Service> service, std::shared_ptr<base::Clock> clock)
      : dir_(std::move(dir)), service_(std::move(service)), clock_(std::move(clock)) {}

  const std::filesystem::path dir_;
  const std::shared_ptr<local::Service> service_;
  const std::shared_ptr<base::Clock> clock_;
  base::sync::Gate gate_;
};

}  // namespace account_sync::sync
