// An engine for tests: records each run (with the time on the test's clock), answers what the test
// queued, and lets the test move the local revision, also from inside a run.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "apps/desktop/portable/engine.h"
#include "base/clock.h"

namespace shell::portable {

class EngineFake final : public Engine {
 public:
  explicit EngineFake(std::shared_ptr<base::Clock> clock) : clock_(std::move(clock)) {}

  std::expected<Ran, EngineFailure> run(const account::AccountKey& account, std::uint64_t generation,
                                        account_sync::sync::Remote&, Guard guard) override {
    std::function<void()> during;
    std::expected<Ran, EngineFailure> answer = Ran::completed;
    {
      std::lock_guard lock(mutex_);
      runs_.push_back(Run{account, generation, clock_->now(), std::move(guard)});
      if (!answers_.empty()) {
        answer = answers_.front();
        answers_.pop_front();
      }
      during = std::exchange(during_, nullptr);
    }
    if (during) during();
    return answer;
  }
  std::expected<void, EngineFailure> signed_out(const account::AccountKey& account) override {
    std::lock_guard lock(mutex_);
    signed_out_.push_back(account);
    return {};
  }
  const base::sync::Watch<std::uint64_t>& revision() override { return revision_; }
  // Moves the local revision as a write of synchronised data would.
  void set_revision(std::uint64_t value) { revision_.set(value); }

  struct Run {
    account::AccountKey account;
    std::uint64_t generation;
    base::Clock::Instant at;
    Guard guard;
  };
  // The next runs answer these, in order; then completed.
  void answer(std::expected<Ran, EngineFailure> next) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(next));
  }
  // Called inside the next run, as if the run did it.
  void during_next_run(std::function<void()> action) {
    std::lock_guard lock(mutex_);
    during_ = std::move(action);
  }
  std::vector<Run> runs() const {
    std::lock_guard lock(mutex_);
    return runs_;
  }
  std::vector<account::AccountKey> signed_out_accounts() const {
    std::lock_guard lock(mutex_);
    return signed_out_;
  }

 private:
  std::shared_ptr<base::Clock> clock_;
  mutable std::mutex mutex_;
  std::vector<Run> runs_;
  std::deque<std::expected<Ran, EngineFailure>> answers_;
  std::function<void()> during_;
  std::vector<account::AccountKey> signed_out_;
  base::sync::Watch<std::uint64_t> revision_{0};
};

}  // namespace shell::portable
