// The one account object of the desktop process. It owns the state machine, the identity client,
// the live session with its tokens, the session vault and the lifecycle participants, and publishes
// every account event: first to the event hook (the sign-in wiring forwards it to the main window),
// then to an in-process broadcast of 64 events (a slow subscriber loses the oldest and is told).
//
// Service is a cheap handle; copies share one state. Every operation may be called from any thread.
// Locks: the refresh gate is taken before the machine mutex; the running-attempt, live-session and
// workspace mutexes are taken only briefly, inside the machine mutex or alone, never two at once.
// Every event is published while the machine mutex is held, so events leave in sequence order, and
// the event hook must not call back into the service. Vault save and clear run under the machine
// mutex on the calling thread; vault load, participant settling and the browser opener block the
// thread that calls them (a task of the async runtime), never the machine mutex.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

#include "apps/desktop/account/cleanup/records.h"
#include "apps/desktop/account/cleanup/protocol.h"
#include "apps/desktop/account/cleanup/transport.h"
#include "apps/desktop/account/google/client.h"
#include "apps/desktop/account/lifecycle/participants.h"
#include "apps/desktop/account/machine.h"
#include "apps/desktop/account/vault/vault.h"
#include "base/runtime/executor.h"
#include "base/sync/broadcast.h"

namespace account {

using EventHook = std::function<void(const Event&)>;
// Asks the system browser to open a URL; true when it was asked. Blocks.
using BrowserOpener = std::function<bool(const std::string&)>;
// What a browser attempt hands back: the signed-in result, or why it ended.
using AttemptResult = std::expected<google::SignedIn, ErrorKind>;
// Runs one browser attempt to its end (the loopback listener, the opener, the exchange); stops
// early with `cancelled` when `stop` is requested. Blocks.
using AttemptRunner =
    std::function<AttemptResult(const google::Client& client, const BrowserOpener& opener, std::stop_token stop)>;

struct ServiceParts {
  std::unique_ptr<vault::Vault> vault;
  EventHook event_hook;
  BrowserOpener browser_opener;
  AttemptRunner attempt;
  // The client, present exactly when the build's sign-in configuration is valid.
  std::shared_ptr<const google::Client> client;
  // Where the attempt task and the background refresh run.
  std::shared_ptr<base::runtime::Executor> tasks;
  // One line for startup.log (a keychain that could not be read at start). Any thread.
  std::function<void(std::string_view)> startup_note;
  // The account service and Firestore bases of the sensitive operations (each absent when not
  // accepted) and their transport.
  cleanup::Bases cleanup_bases;
  std::shared_ptr<cleanup::Api> cleanup_api;
  // Called with every task report before it is broadcast (the sign-in wiring forwards it to the
  // main window). Must not block or call back into the service.
  std::function<void(const cleanup::Task&)> task_hook;
};

class Service {
 public:
  explicit Service(ServiceParts parts);

  void set_workspace(std::filesystem::path root);
  std::optional<std::filesystem::path> workspace_dir(const AccountKey& key) const;
  lifecycle::Participants& participants() const;

  // Restores the saved session; run once, right after creation. Blocks on the keychain.
  void start() const;

  Snapshot snapshot() const;
  using Receiver = base::sync::Broadcast<Event>::Receiver;
  // The snapshot and a receiver that gets exactly the events after it.
  std::pair<Snapshot, Receiver> subscribe() const;

  // Starts a browser attempt with this id; the outcome arrives as events.
  [[nodiscard]] std::expected<void, ErrorKind> sign_in(const base::Uuid& attempt_id, bool reauthenticate) const;
  // Cancels the attempt with this id, if it is the running one. Always succeeds.
  void cancel(const base::Uuid& attempt_id) const;
  // The attempt task's end; called exactly once per attempt.
  void finish(const AttemptTicket& ticket, AttemptResult result) const;

  struct SignedOut {
    std::optional<AccountKey> account;
    std::expected<void, ErrorKind> vault;  // unavailable when clearing the vault failed
  };
  SignedOut sign_out_now() const;
  // Signs out, then settles the leaving account's local copies. Blocks on the participants.
  [[nodiscard]] std::expected<void, ErrorKind> sign_out(lifecycle::LocalCopyChoice choice) const;
  [[nodiscard]] std::expected<void, ErrorKind> switch_account(const base::Uuid& attempt_id,
                                                              lifecycle::LocalCopyChoice choice) const;
  [[nodiscard]] std::expected<lifecycle::LocalCopy, ErrorKind> local_copy() const;

  // An ID token of the session (key, generation): the cached one while it is valid for more than
  // 300 s (unless `force`), else a refresh, one at a time. Blocks on the network.
  [[nodiscard]] std::expected<std::string, ErrorKind> id_token(const AccountKey& key, std::uint64_t generation,
                                                               bool force, std::stop_token stop = {}) const;
  // The cached ID token only when the user signed in within 240 s and it is valid for more than
  // 60 s more. Never touches the network.
  std::optional<std::string> fresh_token(const AccountKey& key, std::uint64_t generation) const;

  // ---- sensitive operations ----
  // Starts `action` for the signed-in account, first through a browser re-authentication with
  // `attempt_id` when the sign-in is not recent. Answers the operation id at once; the progress
  // follows as tasks. The operation runs on a thread of its own (its polling may last ten minutes).
  [[nodiscard]] std::expected<base::Uuid, ErrorKind> sensitive(const base::Uuid& attempt_id,
                                                               const cleanup::Action& action,
                                                               lifecycle::LocalCopyChoice choice) const;
  using TaskReceiver = base::sync::Broadcast<cleanup::Task>::Receiver;
  TaskReceiver tasks() const;
  // The held account's deletions whose last receipt is not completed, by operation id. Blocks on
  // disk I/O.
  std::vector<cleanup::Task> unfinished() const;
  // Ends the operation that waits for a re-authentication, if any, as failed with cancelled.
  void cancel_sensitive() const;
  // True when the account service base is present.
  bool cleanup_configured() const;
  // The account's jobs folder; none while the service has no workspace root.
  std::optional<std::filesystem::path> jobs_dir(const AccountKey& key) const;
  // Waits until the running operation's thread has ended (tests and orderly shutdown).
  void join_operation() const;

 private:
  struct Inner;
  void launch(const AttemptTicket& ticket, Events events) const;
  std::expected<void, ErrorKind> settle(const std::optional<AccountKey>& account,
                                        lifecycle::LocalCopyChoice choice) const;
  // The machine's part of `finish`; true when the attempt signed in.
  bool settle_attempt(const AttemptTicket& ticket, AttemptResult result) const;
  // Starts (after a successful sign-in) or ends the operation waiting for this attempt, if any.
  void take_pending(const base::Uuid& attempt_id, bool succeeded) const;
  void begin_operation(const cleanup::Op& op, std::string token) const;
  void task(const cleanup::Op& op, cleanup::Progress state, std::optional<cleanup::Failure> failure = {}) const;
  void run(const cleanup::Op& op, const std::string& token, std::stop_token stop) const;
  std::expected<cleanup::Progress, cleanup::Failure> delete_data(const cleanup::Op& op, const std::string& token,
                                                                 std::stop_token stop) const;
  void end(const cleanup::Op& op, std::expected<cleanup::Progress, cleanup::Failure> result) const;
  bool still(const cleanup::Op& op) const;
  std::expected<cleanup::Progress, cleanup::Failure> accept(const cleanup::Op& op, const base::json::Value& request,
                                                            const base::json::Value& receipt) const;
  std::expected<void, cleanup::Failure> leave(const cleanup::Op& op) const;
  std::expected<base::json::Value, cleanup::Failure> call(bool post, std::string_view path, const std::string& token,
                                                          const std::optional<base::json::Value>& body,
                                                          std::stop_token stop) const;
  std::expected<cleanup::AccountDocument, cleanup::Failure> account(const AccountKey& key, const std::string& token,
                                                                    std::stop_token stop) const;
  std::shared_ptr<Inner> inner_;
};

}  // namespace account
