// The one transcript history service of the process: where the history documents lie, the locks
// that order every access to them, the per-account tickets and suspended set, the document caches,
// and the projection of finished transcription jobs into the device catalogue.
//
// Lock order: the run gate (held by a sync run or a history command for its whole length) before
// the history mutex (held around document reads and writes and for a whole projection, never across
// a network call) before the caches' own mutexes. The ticket table, the suspended set and the
// source mark each have a small mutex held for one look-up or update. Thread-safe; every operation
// that touches a document blocks on file I/O.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "apps/api/account_sync/history/state.h"
#include "apps/api/account_sync/history_disk/store.h"
#include "apps/api/account_sync/sync/remote.h"
#include "apps/api/account_sync/wire/account.h"
#include "apps/api/account_sync/wire/record.h"
#include "apps/api/transcription/job.h"
#include "base/clock.h"
#include "base/sync/gate.h"

namespace account_sync::history {

// One finished job as the projection takes it: the job and when its recording was made.
struct JobInput {
  transcription::Job job;
  std::uint64_t recorded_at_ms = 0;
};

class History {
 public:
  // Creates no file and cannot fail: counters 0, sets and caches empty, no source mark.
  // `clock` gives the wall-clock times the history records (last success, edits).
  static std::shared_ptr<History> open_with_accounts(std::filesystem::path root, std::filesystem::path accounts,
                                                     std::shared_ptr<base::Clock> clock = base::system_clock());

  // SHA-256 of project id, a zero byte and uid, in hex: the key of tickets and suspensions.
  static std::string name(const sync::AccountRef& account);
  // `accounts`/P/U/history.json: P the project id's "-", "a"-"z" and "0"-"9", U the first 16 bytes
  // of the uid's SHA-256 in hex. Creates nothing.
  std::filesystem::path path(const sync::AccountRef& account) const;
  const std::filesystem::path& root() const { return root_; }

  // The account's State, lent from the cache (or read). Call with the history mutex held.
  [[nodiscard]] sync::RemoteResult<history_disk::Lease<State>> state(const sync::AccountRef& account);
  // Saves the lease, first forgetting refused edits whose row has gone.
  [[nodiscard]] sync::RemoteResult<void> save(const sync::AccountRef& account, history_disk::Lease<State>& lease);
  // The catalogue, given a fresh device id (and saved) the first time. Call with the history mutex held.
  [[nodiscard]] sync::RemoteResult<history_disk::Lease<Catalog>> catalog();
  history_disk::Cache<State>& state_cache() { return states_; }

  // The history mutex, for the operations that work on documents.
  [[nodiscard]] std::unique_lock<std::mutex> lock() { return std::unique_lock(mutex_); }
  base::sync::Gate& run_gate() { return run_gate_; }

  std::uint64_t ticket(const sync::AccountRef& account) const;
  // Superseded when the guard says another account is signed in now, or the ticket moved on.
  [[nodiscard]] sync::RemoteResult<void> current(const sync::AccountRef& account, std::uint64_t ticket,
                                                 const std::function<bool()>& still) const;
  // The account's history as the main window shows it, read from headers and counts. Blocks on the
  // history mutex and file I/O.
  [[nodiscard]] sync::RemoteResult<Status> status(const sync::AccountRef& account);
  // Parks the account's history: it joins the suspended set and its ticket rises.
  void suspend(const sync::AccountRef& account);
  bool suspended(const sync::AccountRef& account) const;
  // Whether the state still belongs to the account document's enrolment.
  static bool matches(const State& state, const wire::Account& account);

  std::uint64_t source_epoch() const { return source_epoch_.load(); }
  // Raised by the commands that delete jobs or recordings, with the history mutex held, before they
  // change the catalogue: projections and marks of the earlier epoch are no longer trusted.
  void raise_source_epoch() { source_epoch_.fetch_add(1); }
  std::optional<std::uint64_t> observed_revision(std::uint64_t epoch) const;
  bool source_is_current(std::uint64_t epoch, std::uint64_t revision) const;
  void mark_source_current(std::uint64_t epoch, std::uint64_t revision);

  // ---- synchronisation with the account (the run gate is taken inside) ----
  // One pass: queues the catalogue's new eligible records, commits at most 50 queued operations and
  // merges one cloud page into the account's rows, then records the outcome in the state. An
  // operation the cloud can never take (a refusal of the operation itself, another record under
  // its id, an operation that does not decode) leaves the queue and the run goes on; the run then
  // ends with permission_denied or invalid_response so the status shows it. A user's edit refused
  // for a full family or a missing record stays a row and is counted in the status's refused_edits
  // until it is deleted. Only a remote failure keeps an operation first in the queue. Superseded
  // (and nothing recorded) when the account is suspended or switched meanwhile, or when `stop` is
  // requested before the gate is had. Blocks on the gate, the network and file I/O.
  [[nodiscard]] sync::RemoteResult<void> run(const sync::AccountRef& account, sync::Remote& remote,
                                             const std::function<bool()>& still, std::stop_token stop = {});
  // Merges one cloud page after `after` into the account's rows and answers the records it merged
  // with the cloud's next cursor. The caller holds the run gate.
  [[nodiscard]] sync::RemoteResult<Page> restore_page(const sync::AccountRef& account, sync::Remote& remote,
                                                      const std::function<bool()>& still,
                                                      const std::optional<base::Uuid>& after);
  // restore_page under the run gate; the run's own poll cursor is left alone.
  [[nodiscard]] sync::RemoteResult<Page> restore(const sync::AccountRef& account, sync::Remote& remote,
                                                 const std::function<bool()>& still,
                                                 const std::optional<base::Uuid>& after, std::stop_token stop = {});

  // ---- enrolment: each takes the run gate for its whole length; remote calls are fenced by
  // currency checks, so a command that outlives its account ends superseded ----
  // Makes the offer the user confirms and keeps it in the state, replacing an earlier one.
  [[nodiscard]] sync::RemoteResult<Preview> preview(const sync::AccountRef& account, sync::Remote& remote,
                                                    const std::function<bool()>& still,
                                                    history_wire::HistoryMode mode, std::stop_token stop = {});
  // Enrols the device under the stored preview `id`, with the trust marker echoed exactly: adopts
  // the account's enabled enrolment, or writes a new one. Operations still queued stay when the
  // device keeps its enrolment; under a new one the pending edits and deletions are queued again
  // (new operation ids) rather than lost. Ends the account's suspension.
  [[nodiscard]] sync::RemoteResult<void> confirm(const sync::AccountRef& account, sync::Remote& remote,
                                                 const std::function<bool()>& still, const base::Uuid& id,
                                                 std::string_view trust, std::stop_token stop = {});
  // Detaches, disables the account's transcripts toggle when it is on, and fences the history
  // with its rows left in place.
  [[nodiscard]] sync::RemoteResult<void> turn_off(const sync::AccountRef& account, sync::Remote& remote,
                                                  const std::function<bool()>& still, std::stop_token stop = {});
  // Suspends the account and stops its history: unjoined, enrolment forgotten, outbox, eligible
  // and preview dropped, and the rows too when `clear_rows`.
  [[nodiscard]] sync::RemoteResult<void> fence(const sync::AccountRef& account, bool clear_rows);
  // Suspends the account and unjoins it, keeping its enrolment, outbox and rows (sign-out).
  [[nodiscard]] sync::RemoteResult<void> detach(const sync::AccountRef& account);

  // ---- clearing this device's history: the run gate (a pass in flight finishes first), then the
  // history mutex; the source epoch rises before anything changes, also when the clearing then
  // fails. Every account's history is left unjoined; the cloud is not told ----
  // Every account document back to the default state, the catalogue's records and skipped ids and
  // the kept copies emptied.
  [[nodiscard]] sync::RemoteResult<void> clear_local_history(std::stop_token stop = {});
  // The families of first transcripts recorded before `before_ms` leave every document, and their
  // attempts are excluded from every account's later uploads.
  [[nodiscard]] sync::RemoteResult<void> clear_local_before(std::uint64_t before_ms, std::stop_token stop = {});

  // ---- the user's changes and the local copies: each holds the history mutex for its whole
  // length and never the run gate, so it may run while a pass waits on the network; the queued
  // operation reaches the cloud with the next pass ----
  // Adds `text` below the row `parent` (its family's root stays the root) and queues its upload;
  // the new record's id. permission_denied while not joined, invalid_response for a row that is
  // not there or holds no transcript, or a text the record would refuse.
  [[nodiscard]] sync::RemoteResult<base::Uuid> edit(const sync::AccountRef& account, const base::Uuid& parent,
                                                    const std::string& text);
  // Deletes a row with its family here at once and queues the deletion; the id stays hidden so
  // neither a restore nor a commit brings it back. busy while the record's own operation waits.
  [[nodiscard]] sync::RemoteResult<void> remove(const sync::AccountRef& account, const base::Uuid& id);
  struct Copies {
    std::uint64_t rows = 0;    // live rows
    std::uint64_t outbox = 0;  // queued operations
    friend bool operator==(const Copies&, const Copies&) = default;
  };
  [[nodiscard]] sync::RemoteResult<Copies> copies(const sync::AccountRef& account);
  // Copies the account's live rows into the device's kept copies, which outlive the account.
  [[nodiscard]] sync::RemoteResult<void> keep_copies(const sync::AccountRef& account);
  // Suspends and unjoins the account and drops every row but those a queued operation still names.
  [[nodiscard]] sync::RemoteResult<void> remove_copies(const sync::AccountRef& account);
  // 20 live rows after `after`, ascending by id: the account's, or the kept copies without one.
  [[nodiscard]] sync::RemoteResult<Page> local_page(const std::optional<sync::AccountRef>& account,
                                                    const std::optional<base::Uuid>& after);

  // Projects every job of the store (records of jobs not listed leave the catalogue), or only
  // the listed ones. Superseded when the source epoch is no longer `epoch`. Blocks on the history
  // mutex and file I/O.
  [[nodiscard]] sync::RemoteResult<void> observe_at(std::uint64_t epoch, const std::vector<JobInput>& jobs);
  [[nodiscard]] sync::RemoteResult<void> observe_changes(std::uint64_t epoch, const std::vector<JobInput>& jobs);

 private:
  History(std::filesystem::path root, std::filesystem::path accounts, std::shared_ptr<base::Clock> clock);
  void resume(const sync::AccountRef& account);
  // Suspends the account, then unjoins its state, drops the preview, applies `also` and saves.
  [[nodiscard]] sync::RemoteResult<void> unjoin(const sync::AccountRef& account,
                                                const std::function<void(State&)>& also);
  [[nodiscard]] sync::RemoteResult<void> send(const sync::AccountRef& account, std::uint64_t ticket,
                                              const std::function<bool()>& still, sync::Remote& remote);
  [[nodiscard]] sync::RemoteResult<void> project(std::uint64_t epoch, const std::vector<JobInput>& jobs, bool full);

  std::filesystem::path root_;
  std::filesystem::path accounts_;
  std::shared_ptr<base::Clock> clock_;
  std::atomic<std::uint64_t> source_epoch_{0};
  std::mutex mutex_;
  base::sync::Gate run_gate_;
  mutable std::mutex tickets_mutex_;
  std::map<std::string, std::uint64_t> tickets_;
  mutable std::mutex suspended_mutex_;
  std::set<std::string> suspended_;
  history_disk::Cache<State> states_;
  history_disk::Cache<Catalog> catalogs_;
  mutable std::mutex mark_mutex_;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> mark_;
};

// A record from the cloud, or invalid_response for anything that does not decode.
[[nodiscard]] sync::RemoteResult<wire::Record> decode(const json::Value& value);

}  // namespace account_sync::history
