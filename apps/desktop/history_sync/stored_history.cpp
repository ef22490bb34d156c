/*
 * Translates between the shell's history interface and the account sync's history service. Methods
 * for one account convert its reference first, then call the service and rewrap the result, so a
 * service error reaches the shell as a SyncError, or as a sentence from the two clearing methods.
 * No state is kept here besides the service pointer; epochs and guards pass through unchanged.
 */
#include "apps/desktop/history_sync/stored_history.h"

#include <fmt/format.h>

namespace shell::history_sync {
namespace {

namespace sync = account_sync::sync;

sync::AccountRef ref(const history::AccountRef& account) { return {account.project_id, account.uid}; }

// Moves the value out of a result or wraps its error. A void result has no value to move, hence
// the compile-time branch.
template <class T>
history::Synced<T> synced(sync::RemoteResult<T> result) {
  if (!result) return std::unexpected(history::SyncError{result.error()});
  if constexpr (std::is_void_v<T>)
    return {};
  else
    return std::move(*result);
}

// Sentences for the log; the deletion commands answer with words of their own.
std::expected<void, std::string> logged(sync::RemoteResult<void> result, std::string_view what) {
  if (result) return {};
  // With "cleared" and an offline error the text reads: The local transcript history could not be
  // cleared: offline.
  return std::unexpected(fmt::format("The local transcript history could not be {}: {}.", what,
                                     sync::error_name(result.error())));
}

// Copies the jobs in their given order, since the caller's list is const and the service takes a
// type of its own.
std::vector<account_sync::history::JobInput> inputs(const std::vector<history::ObservedJob>& jobs) {
  std::vector<account_sync::history::JobInput> out;
  out.reserve(jobs.size());
  for (const auto& observed : jobs) out.push_back({observed.job, observed.recording_created_at_ms});
  return out;
}

}  // namespace

std::expected<void, std::string> StoredHistory::clear_local_history() {
  return logged(stored_->clear_local_history(), "cleared");
}

std::expected<void, std::string> StoredHistory::clear_local_before(std::uint64_t before_ms) {
  return logged(stored_->clear_local_before(before_ms), "pruned");
}

history::Synced<std::optional<history::Status>> StoredHistory::status(const history::AccountRef& account) {
  auto status = stored_->status(ref(account));
  if (!status) return std::unexpected(history::SyncError{status.error()});
  // Two kinds of failure are kept apart: a status that cannot be read has already returned as an
  // error, while an error that the status itself carries is part of a successful answer and is
  // turned into its word. On success the returned optional is never empty.
  std::optional<std::string> error;
  if (status->error) error = std::string(sync::error_name(*status->error));
  return history::Status{status->joined, status->pending, status->copies, status->not_synced,
                         status->last_success_ms, std::move(error), status->refused_edits};
}

history::Synced<void> StoredHistory::run(const history::AccountRef& account, sync::Remote& remote,
                                         history::Guard guard) {
  return synced(stored_->run(ref(account), remote, guard));
}

void StoredHistory::suspend(const history::AccountRef& account) { stored_->suspend(ref(account)); }

history::Synced<void> StoredHistory::detach(const history::AccountRef& account) {
  return synced(stored_->detach(ref(account)));
}

history::Synced<history::Copies> StoredHistory::copies(const history::AccountRef& account) {
  // Repacked by hand, as synced() would keep the service's type instead of the interface's.
  auto copies = stored_->copies(ref(account));
  if (!copies) return std::unexpected(history::SyncError{copies.error()});
  return history::Copies{copies->rows, copies->outbox};
}

history::Synced<void> StoredHistory::keep_copies(const history::AccountRef& account) {
  return synced(stored_->keep_copies(ref(account)));
}

history::Synced<void> StoredHistory::remove_copies(const history::AccountRef& account) {
  return synced(stored_->remove_copies(ref(account)));
}

history::Synced<void> StoredHistory::fence(const history::AccountRef& account, bool everywhere) {
  return synced(stored_->fence(ref(account), everywhere));
}

history::Synced<void> StoredHistory::remove(const history::AccountRef& account, const base::Uuid& id) {
  return synced(stored_->remove(ref(account), id));
}

history::Synced<base::Uuid> StoredHistory::edit(const history::AccountRef& account, const base::Uuid& parent,
                                                const std::string& text) {
  return synced(stored_->edit(ref(account), parent, text));
}

history::Synced<void> StoredHistory::observe_changes(std::uint64_t epoch, const std::vector<history::ObservedJob>& jobs) {
  return synced(stored_->observe_changes(epoch, inputs(jobs)));
}

history::Synced<void> StoredHistory::observe_at(std::uint64_t epoch, const std::vector<history::ObservedJob>& jobs) {
  return synced(stored_->observe_at(epoch, inputs(jobs)));
}

}  // namespace shell::history_sync
