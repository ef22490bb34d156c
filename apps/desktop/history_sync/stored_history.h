// The desktop's transcript history over the stored one: the history service of the account sync
// (its SQLite documents, projection, sync pass, edits, copies and clearing) behind the interface
// the shell's commands, sync loop and lifecycle participant call. Each call blocks as the service
// does (disk I/O; the run gate for a pass and the clearing); any thread.
#pragma once

#include <memory>

#include "apps/api/account_sync/history/history.h"
#include "apps/desktop/history/history.h"

namespace shell::history_sync {

class StoredHistory final : public history::History {
 public:
  explicit StoredHistory(std::shared_ptr<account_sync::history::History> stored) : stored_(std::move(stored)) {}

  // The service itself, for the enrolment and page commands that this interface does not carry.
  account_sync::history::History& stored() { return *stored_; }
  const std::shared_ptr<account_sync::history::History>& service() const { return stored_; }

  std::expected<void, std::string> clear_local_history() override;
  std::expected<void, std::string> clear_local_before(std::uint64_t before_ms) override;

  history::Synced<std::optional<history::Status>> status(const history::AccountRef& account) override;
  history::Synced<void> run(const history::AccountRef& account, account_sync::sync::Remote& remote,
                            history::Guard guard) override;
  void suspend(const history::AccountRef& account) override;
  history::Synced<void> detach(const history::AccountRef& account) override;
  history::Synced<history::Copies> copies(const history::AccountRef& account) override;
  history::Synced<void> keep_copies(const history::AccountRef& account) override;
  history::Synced<void> remove_copies(const history::AccountRef& account) override;
  history::Synced<void> fence(const history::AccountRef& account, bool everywhere) override;
  history::Synced<void> remove(const history::AccountRef& account, const base::Uuid& id) override;
  history::Synced<base::Uuid> edit(const history::AccountRef& account, const base::Uuid& parent,
                                   const std::string& text) override;

  std::uint64_t source_epoch() override { return stored_->source_epoch(); }
  bool source_is_current(std::uint64_t epoch, std::uint64_t revision) override {
    return stored_->source_is_current(epoch, revision);
  }
  std::optional<std::uint64_t> observed_revision(std::uint64_t epoch) override {
    return stored_->observed_revision(epoch);
  }
  history::Synced<void> observe_changes(std::uint64_t epoch, const std::vector<history::ObservedJob>& jobs) override;
  history::Synced<void> observe_at(std::uint64_t epoch, const std::vector<history::ObservedJob>& jobs) override;
  void mark_source_current(std::uint64_t epoch, std::uint64_t revision) override {
    stored_->mark_source_current(epoch, revision);
  }

 private:
  std::shared_ptr<account_sync::history::History> stored_;
};

}  // namespace shell::history_sync
