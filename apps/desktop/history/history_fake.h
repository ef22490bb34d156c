// An in-memory History for tests: records the calls, holds one status per account, a set of
// known transcript records, and the observed source as plain fields; fails the calls it is told to.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "apps/desktop/history/history.h"

// Returns a failed sync call's error from the calling fake method.
#define PZ_HISTORY_FAKE_TRY(expr)                                          \
  do {                                                                     \
    if (auto done = (expr); !done) return std::unexpected(done.error());   \
  } while (false)

namespace shell::history {

// One mutex guards all the state, so a test may set and read it while other threads make calls.
// The mutex is not recursive: `note`, `synced` and `observed` take it themselves and must be
// called without it held. Methods with more to do therefore log the call first, then lock again
// for their own step.
class HistoryFake final : public History {
 public:
  std::expected<void, std::string> clear_local_history() override { return note("clear_local_history"); }
  std::expected<void, std::string> clear_local_before(std::uint64_t before_ms) override {
    return note("clear_local_before " + std::to_string(before_ms));
  }

  Synced<std::optional<Status>> status(const AccountRef& account) override {
    PZ_HISTORY_FAKE_TRY(synced("status " + account.uid));
    std::lock_guard lock(mutex_);
    auto found = statuses_.find(account.uid);
    // An unknown account is a success holding nothing, which callers can tell apart from a failed
    // call.
    if (found == statuses_.end()) return std::optional<Status>{};
    return std::optional<Status>{found->second};
  }
  // Does no synchronising and ignores the remote. The call and its guard are kept even when the
  // run is set to fail, and the guard is stored without being asked. Failures come from
  // `run_failure_` alone, so a test can fail passes while the other sync calls succeed.
  Synced<void> run(const AccountRef& account, account_sync::sync::Remote&, Guard guard) override {
    std::lock_guard lock(mutex_);
    calls_.push_back("run " + account.uid);
    guards_.push_back(std::move(guard));
    if (run_failure_) return std::unexpected(*run_failure_);
    return {};
  }
  // Has no way to report failure, so the result is dropped and only the log entry matters.
  void suspend(const AccountRef& account) override { (void)note("suspend " + account.uid); }
  Synced<void> detach(const AccountRef& account) override { return synced("detach " + account.uid); }
  Synced<Copies> copies(const AccountRef& account) override {
    PZ_HISTORY_FAKE_TRY(synced("copies " + account.uid));
    std::lock_guard lock(mutex_);
    return copies_;
  }
  Synced<void> keep_copies(const AccountRef& account) override { return synced("keep_copies " + account.uid); }
  Synced<void> remove_copies(const AccountRef& account) override { return synced("remove_copies " + account.uid); }
  Synced<void> fence(const AccountRef& account, bool everywhere) override {
    return synced("fence " + account.uid + (everywhere ? " everywhere" : " here"));
  }
  Synced<void> remove(const AccountRef& account, const base::Uuid& id) override {
    PZ_HISTORY_FAKE_TRY(synced("remove " + account.uid + " " + id.to_string()));
    std::lock_guard lock(mutex_);
    // `erase` returns the number removed, so an unknown id, or the same id removed twice, gives
    // `invalid_response`.
    if (!records_.erase(id)) return std::unexpected(SyncError{account_sync::sync::RemoteError::invalid_response});
    return {};
  }
  Synced<base::Uuid> edit(const AccountRef& account, const base::Uuid& parent, const std::string& text) override {
    PZ_HISTORY_FAKE_TRY(synced("edit " + account.uid + " " + parent.to_string() + " " + text));
    std::lock_guard lock(mutex_);
    // The parent must be a known record and stays one after the edit. The new id joins the set, so
    // it can be edited or removed in its turn; the text is kept only in the call log.
    if (!records_.contains(parent)) return std::unexpected(SyncError{account_sync::sync::RemoteError::invalid_response});
    auto id = base::Uuid::v4();
    records_.insert(id);
    return id;
  }

  std::uint64_t source_epoch() override {
    std::lock_guard lock(mutex_);
    return epoch_;
  }
  bool source_is_current(std::uint64_t epoch, std::uint64_t revision) override {
    std::lock_guard lock(mutex_);
    // An empty optional never equals a pair, so nothing is current until a revision has been
    // marked. The match is exact: after marking epoch 1 at revision 7, revision 8 of the same
    // epoch is not current.
    return current_ == std::pair{epoch, revision};
  }
  std::optional<std::uint64_t> observed_revision(std::uint64_t epoch) override {
    std::lock_guard lock(mutex_);
    // A mark counts only for its own epoch: with epoch 1 marked at revision 7, asking for epoch 1
    // gives 7 and asking for epoch 2 gives nothing.
    if (!current_ || current_->first != epoch) return std::nullopt;
    return current_->second;
  }
  Synced<void> observe_changes(std::uint64_t, const std::vector<ObservedJob>& jobs) override {
    return observed("observe_changes", jobs);
  }
  Synced<void> observe_at(std::uint64_t, const std::vector<ObservedJob>& jobs) override {
    return observed("observe_at", jobs);
  }
  void mark_source_current(std::uint64_t epoch, std::uint64_t revision) override {
    std::lock_guard lock(mutex_);
    // Holds a single mark, so a new one replaces the last, even with a lower revision. The observe
    // calls do not move it.
    current_ = {epoch, revision};
  }

  // ---- what tests set and read ----
  std::vector<std::string> calls() const {
    // Returns a copy made under the lock, so the caller's list does not change while other threads
    // add calls.
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // Empties the call log only; observations, guards, records and set failures stay.
  void clear_calls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }
  // Applies to the two clearing calls, and lasts until it is called again with nothing.
  void fail(std::optional<std::string> message) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(message);
  }
  // Every sync call but run fails with `error` while set.
  void fail_sync(std::optional<SyncError> error) {
    std::lock_guard lock(mutex_);
    sync_failure_ = std::move(error);
  }
  void fail_runs(std::optional<SyncError> error) {
    std::lock_guard lock(mutex_);
    run_failure_ = std::move(error);
  }
  void set_status(const std::string& uid, std::optional<Status> status) {
    std::lock_guard lock(mutex_);
    if (status) statuses_[uid] = *status;
    else statuses_.erase(uid);
  }
  void set_copies(Copies copies) {
    std::lock_guard lock(mutex_);
    copies_ = copies;
  }
  void add_record(const base::Uuid& id) {
    std::lock_guard lock(mutex_);
    records_.insert(id);
  }
  // Leaves the existing mark in place; going from epoch 1 to 2 makes a mark for epoch 1 stop
  // matching queries for the new epoch, as if no job had been observed.
  void set_epoch(std::uint64_t epoch) {
    std::lock_guard lock(mutex_);
    epoch_ = epoch;
  }
  // The jobs of every observe call, in order, with the call's name.
  std::vector<std::pair<std::string, std::vector<ObservedJob>>> observations() const {
    std::lock_guard lock(mutex_);
    return observations_;
  }
  // A test can call the returned guards after the run, for example to see how they answer once the
  // account has changed.
  std::vector<Guard> guards() const {
    std::lock_guard lock(mutex_);
    return guards_;
  }

 private:
  std::expected<void, std::string> note(std::string call) {
    std::lock_guard lock(mutex_);
    // Logged before the failure check, so tests see failed calls too.
    calls_.push_back(std::move(call));
    if (failure_) return std::unexpected(*failure_);
    return {};
  }
  // Like `note`, but with the failure type of the sync calls and its own switch, so the clearing
  // calls and the sync calls can be made to fail independently.
  Synced<void> synced(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
    if (sync_failure_) return std::unexpected(*sync_failure_);
    return {};
  }
  Synced<void> observed(std::string call, const std::vector<ObservedJob>& jobs) {
    // Passes a copy of the name, as it is needed again for the entry below. A call set to fail
    // returns here, so it appears in `calls()` but not in `observations()`.
    PZ_HISTORY_FAKE_TRY(synced(call));
    std::lock_guard lock(mutex_);
    observations_.emplace_back(std::move(call), jobs);
    return {};
  }

  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::optional<std::string> failure_;
  std::optional<SyncError> sync_failure_;
  std::optional<SyncError> run_failure_;
  std::map<std::string, Status> statuses_;
  Copies copies_;
  std::set<base::Uuid> records_;
  std::uint64_t epoch_ = 1;
  // The epoch and revision last marked current; empty until the first mark.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> current_;
  std::vector<std::pair<std::string, std::vector<ObservedJob>>> observations_;
  std::vector<Guard> guards_;
};

}  // namespace shell::history

#undef PZ_HISTORY_FAKE_TRY
