#include "platform/shell/main_thread.h"

#include <atomic>
#include <mutex>
#include <stop_token>

#include "base/check.h"
#include "base/runtime/executor.h"
#include "base/runtime/firewall.h"
#include "base/runtime/with_deadline.h"

namespace platform::shell {

struct MainThread::Core {
  Schedule schedule;
  std::shared_ptr<base::Clock> clock;
  base::ThreadChecker thread;
  std::mutex mutex;  // held while scheduling and closing, so no post reaches a loop being closed
  std::atomic<bool> closed{false};
  // Requested by close(): releases the callers waiting in post_and_wait.
  std::stop_source stop;
};

namespace {

// The main thread as an executor, so that post_and_wait is base::runtime's one bounded wait.
class Loop final : public base::runtime::Executor {
 public:
  Loop(const MainThread& main, std::stop_token stop) : main_(main), stop_(std::move(stop)) {}
  bool post(Task task) override {
    return main_.post([task = std::move(task), stop = stop_]() mutable { task(stop); });
  }
  bool runs_tasks_on_current_thread() const override { return main_.is_current(); }

 private:
  const MainThread& main_;
  std::stop_token stop_;
};

}  // namespace

MainThread::MainThread(Schedule schedule, std::shared_ptr<base::Clock> clock) : core_(std::make_shared<Core>()) {
  core_->schedule = std::move(schedule);
  core_->clock = std::move(clock);
}

bool MainThread::post(Task task) const {
  std::lock_guard lock(core_->mutex);
  if (core_->closed.load()) return false;
  core_->schedule([core = core_, task = std::move(task)]() mutable {
    // close() runs on this thread too, so a task that passes this test runs before the shell goes.
    if (core->closed.load()) return;
    base::runtime::guarded("main thread task", task);
  });
  return true;
}

std::expected<void, PostRefused> MainThread::post_and_wait(Task task, base::Clock::Instant deadline) const {
  return post_and_wait(std::move(task), base::runtime::Deadline{*core_->clock, deadline});
}

std::expected<void, PostRefused> MainThread::post_and_wait(Task task, const base::runtime::Deadline& until) const {
  if (is_current()) {
    if (core_->closed.load()) return std::unexpected(PostRefused::closed);
    base::runtime::guarded("main thread task", task);
    return {};
  }
  // The wait ends at the first of: the caller's stop, the close.
  std::stop_source either;
  std::stop_callback on_caller(until.stop, [&either] { either.request_stop(); });
  std::stop_callback on_close(core_->stop.get_token(), [&either] { either.request_stop(); });
  Loop loop(*this, core_->stop.get_token());
  const base::runtime::Deadline bound{until.clock, until.at, either.get_token(), until.extend};
  auto ran = base::runtime::with_deadline(loop, "main thread task", bound, [&](std::stop_token) { task(); });
  if (ran) return {};
  switch (ran.error()) {
    case base::runtime::Unfinished::threw:
      return {};
    case base::runtime::Unfinished::timed_out:
      return std::unexpected(PostRefused::timed_out);
    case base::runtime::Unfinished::stopped:
      if (!core_->stop.stop_requested()) return std::unexpected(PostRefused::stopped);
      break;
    case base::runtime::Unfinished::not_run:
      break;
  }
  return std::unexpected(PostRefused::closed);
}

bool MainThread::is_current() const { return core_->thread.is_current(); }

void MainThread::close() const {
  PZ_DCHECK(is_current(), "the main thread handle is closed on the main thread");
  {
    std::lock_guard lock(core_->mutex);
    core_->closed = true;
  }
  core_->stop.request_stop();
}

bool MainThread::closed() const { return core_->closed.load(); }

}  // namespace platform::shell
