// The glue between the transcript history, the account lifecycle and the job store.
//
// Participant lets the account lifecycle suspend the history, ask about an account's local
// transcript copies, keep or remove them, and fence them; its calls are synchronous, on the
// caller's thread.
//
// observe() hands the job store's jobs to the history, which makes transcript records of them:
// only the jobs changed since the revision the history last saw, while the store's change log
// still reaches back that far, else every job. It blocks on disk I/O and holds no lock of its own;
// any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "apps/api/jobs/disk.h"
#include "apps/api/service.h"
#include "apps/desktop/account/link/account.h"
#include "apps/desktop/history/history.h"

namespace shell::history_sync {

class Participant final : public account::lifecycle::Participant {
 public:
  explicit Participant(std::shared_ptr<history::History> history) : history_(std::move(history)) {}

  void suspend(const account::AccountKey& account) override;
  std::expected<account::lifecycle::LocalCopy, account::lifecycle::ParticipantFailed> local_copy(const account::AccountKey& account) override;
  bool keep_local_copy(const account::AccountKey& account) override;
  bool remove_local_copy(const account::AccountKey& account) override;
  // Only a transcripts fence reaches the history; the other categories are not its business.
  bool apply_fence(const account::AccountKey& account, const account::lifecycle::Fence& fence) override;

 private:
  std::shared_ptr<history::History> history_;
};

// Where the jobs come from: the job store and, for each job, its recording's creation time
// (nothing when the recording is gone or cannot be read).
struct Jobs {
  std::shared_ptr<jobs::disk::FileJobStore> store;
  std::function<std::optional<std::uint64_t>(const base::Uuid& recording)> recording_created_at;
};
// The jobs of the shared pipeline, or nothing when it cannot be had.
using JobSource = std::function<std::optional<Jobs>()>;
JobSource pipeline_jobs(std::shared_ptr<api::Service> service);

// Nothing when the history has seen every job, else the status word: "unavailable" when the
// pipeline cannot be had or the jobs cannot be listed, the history's word when it refuses them.
// A failure leaves the history's observed revision as it was, so the next call tries again.
std::expected<void, std::string> observe(history::History& history, const JobSource& source);

}  // namespace shell::history_sync
