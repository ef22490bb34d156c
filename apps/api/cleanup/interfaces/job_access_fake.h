// Jobs in memory for tests of job cleanup: `set_status` can be made to fail a number of times, and
// a test can wait (for real, bounded) until a stored job satisfies a condition. Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>

#include "apps/api/cleanup/failure/failure.h"
#include "apps/api/cleanup/interfaces/job_access.h"

namespace cleanup {

class JobAccessFake final : public JobAccess {
 public:
  void put(transcription::Job job) {
    std::lock_guard g(mutex_);
    jobs_[job.id] = std::move(job);
    changed_.notify_all();
  }
  // The next `count` calls of set_status fail with a storage error and store nothing.
  void fail_next_writes(int count) {
    std::lock_guard g(mutex_);
    failing_writes_ = count;
  }
  // Calls of set_status so far, failed ones included.
  int writes() const {
    std::lock_guard g(mutex_);
    return writes_;
  }
  bool wait_for_writes(int n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return writes_ >= n; });
  }
  // Waits until the stored job satisfies `ready`; false after `timeout` of real time.
  bool wait_for(const base::Uuid& id, const std::function<bool(const transcription::Job&)>& ready,
                std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
      auto it = jobs_.find(id);
      return it != jobs_.end() && ready(it->second);
    });
  }

  transcription::Result<transcription::Job> get(const base::Uuid& id) const override {
    std::lock_guard g(mutex_);
    auto it = jobs_.find(id);
    if (it == jobs_.end())
      return std::unexpected(cleanup::failure(transcription::ErrorCode::recording_not_found, "Transcription job was not found.",
                                     transcription::Retry::no));
    return it->second;
  }
  transcription::Result<transcription::Job> set_status(const base::Uuid& id,
                                                       const transcription::JobStatus& status) override {
    std::lock_guard g(mutex_);
    ++writes_;
    changed_.notify_all();
    auto it = jobs_.find(id);
    if (it == jobs_.end())
      return std::unexpected(cleanup::failure(transcription::ErrorCode::recording_not_found, "Transcription job was not found.",
                                     transcription::Retry::no));
    if (failing_writes_ > 0) {
      --failing_writes_;
      return std::unexpected(cleanup::failure(transcription::ErrorCode::storage_failed, "Storage operation failed.",
                                     transcription::Retry::yes));
    }
    it->second.status = status;
    changed_.notify_all();
    return it->second;
  }
  transcription::Result<std::vector<transcription::Job>> all() const override {
    std::lock_guard g(mutex_);
    std::vector<transcription::Job> out;
    for (const auto& [id, job] : jobs_) out.push_back(job);
    return out;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::map<base::Uuid, transcription::Job> jobs_;
  int failing_writes_ = 0;
  int writes_ = 0;
};

}  // namespace cleanup
