// An in-memory job store for tests of the job store's users: jobs are put in directly with the
// status a test needs. `submit` and `recoverable` are not modelled. Thread-safe.
#pragma once

#include <map>
#include <mutex>

#include "apps/api/jobs/store.h"
#include "apps/api/transcription/error.h"

namespace jobs {

// Holds jobs in one map keyed by id, behind one mutex that put, get and set_status hold for their
// whole body. Callers get a copy of the job, so changing what get returned leaves the stored one
// as it was. A status is stored exactly as given, with no transition rules, so a test can move a
// job from any status to any other. An id that was not put first fails with recording_not_found.
class JobStoreFake final : public JobStore {
 public:
  void put(transcription::Job job) {
    std::lock_guard g(mutex_);
    // A second put with the same id replaces the job. std::move is only a cast, so job.id is still
    // whole when it selects the slot.
    jobs_[job.id] = std::move(job);
  }

  std::filesystem::path latency_path() const override { return {}; }
  Result<transcription::Job> submit(const transcription::TranscriptionRequest&) override {
    return std::unexpected(transcription::failure(transcription::ErrorCode::not_implemented,
                                                  "The job store fake takes jobs through put.", transcription::Retry::no));
  }
  Result<transcription::Job> get(const base::Uuid& id) const override {
    std::lock_guard g(mutex_);
    auto it = jobs_.find(id);
    if (it == jobs_.end())
      return std::unexpected(transcription::failure(transcription::ErrorCode::recording_not_found,
                                                    "Transcription job was not found.", transcription::Retry::no));
    return it->second;
  }
  Result<transcription::Job> set_status(const base::Uuid& id, const transcription::JobStatus& status) override {
    std::lock_guard g(mutex_);
    auto it = jobs_.find(id);
    if (it == jobs_.end())
      return std::unexpected(transcription::failure(transcription::ErrorCode::recording_not_found,
                                                    "Transcription job was not found.", transcription::Retry::no));
    it->second.status = status;
    return it->second;
  }
  Result<std::vector<transcription::Job>> recoverable() override { return std::vector<transcription::Job>{}; }

 private:
  mutable std::mutex mutex_;
  std::map<base::Uuid, transcription::Job> jobs_;
};

}  // namespace jobs
