/*
 * Carries the account lifecycle's requests and the job store's jobs into the transcript history.
 * The participant methods convert the account key, forward the call and turn its outcome into the
 * lifecycle's terms. observe() compares the store's revision with what the history has seen,
 * collects the changed jobs or all of them, pairs each with its recording's creation time, hands
 * them over, and marks the revision last. local_copy() and observe() report a history error as a
 * word from portable::remote_kind.
 */
#include "apps/desktop/history_sync/history_sync.h"

#include "apps/api/jobs/runtime.h"
#include "apps/desktop/portable/binding.h"

namespace shell::history_sync {
namespace {

history::AccountRef ref(const account::AccountKey& account) { return {account.project_id, account.uid}; }

}  // namespace

void Participant::suspend(const account::AccountKey& account) { history_->suspend(ref(account)); }

std::expected<account::lifecycle::LocalCopy, account::lifecycle::ParticipantFailed> Participant::local_copy(const account::AccountKey& account) {
  auto copies = history_->copies(ref(account));
  if (!copies) return std::unexpected(account::lifecycle::ParticipantFailed{portable::remote_kind(copies.error().remote)});
  return account::lifecycle::LocalCopy{copies->rows, copies->outbox};
}

bool Participant::keep_local_copy(const account::AccountKey& account) {
  // The result is inverted: true tells the lifecycle that the history failed.
  return !history_->keep_copies(ref(account)).has_value();
}

bool Participant::remove_local_copy(const account::AccountKey& account) {
  return !history_->remove_copies(ref(account)).has_value();
}

bool Participant::apply_fence(const account::AccountKey& account, const account::lifecycle::Fence& fence) {
  // False stands for success, so a fence of another category counts as applied.
  if (fence.category != account::lifecycle::Category::transcripts) return false;
  return !history_->fence(ref(account), fence.everywhere).has_value();
}

JobSource pipeline_jobs(std::shared_ptr<api::Service> service) {
  return [service = std::move(service)]() -> std::optional<Jobs> {
    auto pipeline = service->pipeline();
    if (!pipeline) return std::nullopt;
    return Jobs{(*pipeline)->jobs(), [recordings = (*pipeline)->recordings()](const base::Uuid& id) {
                  auto recording = recordings->get(id);
                  return recording ? std::optional(recording->metadata.created_at_ms) : std::nullopt;
                }};
  };
}

std::expected<void, std::string> observe(history::History& history, const JobSource& source) {
  const std::uint64_t epoch = history.source_epoch();
  auto jobs = source();
  if (!jobs) return std::unexpected(std::string("unavailable"));
  // Read before the jobs are listed. If the store moves from 7 to 8 during a full listing, 7 is
  // marked, so the next call looks again instead of missing the change.
  const std::uint64_t revision = jobs->store->revision();
  if (history.source_is_current(epoch, revision)) return {};

  // Incremental while the store's change log still reaches back to what the history saw.
  std::optional<std::vector<transcription::Job>> changed;
  std::uint64_t seen_revision = revision;
  if (auto observed = history.observed_revision(epoch)) {
    if (auto since = jobs->store->changes_since(*observed)) {
      seen_revision = since->first;
      changed = std::move(since->second);
    }
  }
  // An empty list of changes is still incremental; only a missing one, for want of an observed
  // revision or of a log reaching back to it, asks for every job.
  const bool full = !changed;
  if (full) {
    auto all = jobs->store->all();
    if (!all) return std::unexpected(std::string("unavailable"));
    changed = std::move(*all);
  }

  std::vector<history::ObservedJob> pairs;
  pairs.reserve(changed->size());
  for (auto& job : *changed) {
    auto created = jobs->recording_created_at(job.request.recording_id);
    if (!created) continue;  // its recording is gone or unreadable: nothing to make a record of
    pairs.push_back({std::move(job), *created});
  }
  auto handed = full ? history.observe_at(epoch, pairs) : history.observe_changes(epoch, pairs);
  if (!handed) return std::unexpected(portable::remote_kind(handed.error().remote));
  history.mark_source_current(epoch, full ? revision : seen_revision);
  return {};
}

}  // namespace shell::history_sync
