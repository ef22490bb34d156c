// The mode service's delivery answers in memory: tests set each job's live-processing view and see
// the receipts recorded.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

#include "apps/desktop/delivery/mode_results.h"

namespace shell::delivery {

// One mutex guards all the state, so a test may call in while a command runs on another thread.
// `changed_` carries news both ways: to the test that a call has arrived, and to held calls that
// they may go on.
class FakeModeResults final : public ModeResults {
 public:
  struct Receipt {
    base::Uuid job;
    bool copied = false, pasted = false;
    std::optional<std::uint64_t> stop_ms;
    std::optional<std::string> app;
  };

  void set_view(const base::Uuid& job, LiveProcessing view) {
    std::lock_guard lock(mutex_);
    views_[job] = std::move(view);
  }
  void set_notice(std::optional<std::string> sentence) {
    std::lock_guard lock(mutex_);
    notice_ = std::move(sentence);
  }
  // prepare_delivery blocks until release_prepare().
  void hold_prepare() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  // Returns once `n` calls wait in prepare_delivery.
  void wait_for_prepares(int n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return waiting_ >= n; });
  }
  void release_prepare() {
    std::lock_guard lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }
  std::vector<Receipt> receipts() const {
    std::lock_guard lock(mutex_);
    return receipts_;
  }

  std::expected<LiveProcessing, std::string> live_processing(const base::Uuid& job) override {
    std::lock_guard lock(mutex_);
    auto it = views_.find(job);
    // A job without a view counts as having no mode bound.
    return it == views_.end() ? LiveProcessing{} : it->second;
  }
  std::expected<base::json::Value, std::string> prepare_delivery(const base::Uuid& job, std::stop_token stop) override {
    std::unique_lock lock(mutex_);
    // The lock is held from here until the wait gives it up, so a test that sees the count knows
    // the call is already waiting. A call that is not held leaves again at once and cannot be
    // counted on.
    ++waiting_;
    changed_.notify_all();
    // The result is the predicate's last value: false if `stop` fired while still held, true once
    // released.
    const bool released = changed_.wait(lock, stop, [&] { return !held_; });
    --waiting_;
    if (!released) return std::unexpected(std::string("stopped"));
    return base::json::Value{{"jobId", job.to_string()}};
  }
  void record_delivery(const base::Uuid& job, bool copied, bool pasted, std::optional<std::uint64_t> stop_ms,
                       std::optional<std::string> app) override {
    std::lock_guard lock(mutex_);
    receipts_.push_back(Receipt{job, copied, pasted, stop_ms, std::move(app)});
  }
  std::expected<std::string, std::string> delivery_text(const base::Uuid&, std::stop_token) override {
    // The same text for every job.
    return std::string("text");
  }
  std::optional<std::string> delivery_notice(const base::json::Value&) override {
    std::lock_guard lock(mutex_);
    return notice_;
  }

 private:
  mutable std::mutex mutex_;
  // The _any variant is needed for the wait that takes a stop token.
  std::condition_variable_any changed_;
  std::map<base::Uuid, LiveProcessing> views_;
  std::vector<Receipt> receipts_;
  std::optional<std::string> notice_;
  bool held_ = false;
  int waiting_ = 0;  // calls waiting in prepare_delivery
};

}  // namespace shell::delivery
