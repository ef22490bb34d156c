#include "platform/shell/main_thread.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "base/runtime/firewall.h"

namespace platform::shell {

struct MainThread::Core {
  Schedule schedule;
  std::shared_ptr<base::Clock> clock;
  std::thread::id thread = std::this_thread::get_id();
  std::mutex mutex;  // held while scheduling and closing, so no post reaches a loop being closed
  // Written under `mutex`, on the main thread; read by tasks there too.
  std::atomic<bool> closed{false};
};

namespace {

// One posted-and-waited task's progress, shared by the waiter and the task.
struct Wait {
  enum class State { queued, started, done, withdrawn };
  std::mutex mutex;
  std::condition_variable_any cv;
  State state = State::queued;
};

// Runs the task unless the waiter withdrew it; tells the waiter when it is done or was dropped unrun.
class Runner {
 public:
  Runner(std::shared_ptr<Wait> wait, MainThread::Task task) : wait_(std::move(wait)), task_(std::move(task)) {}
  Runner(Runner&&) = default;
  Runner& operator=(Runner&&) = delete;
  Runner(const Runner&) = delete;
  ~Runner() {
    if (!wait_) return;  // moved from
    std::lock_guard lock(wait_->mutex);
    if (wait_->state == Wait::State::queued) wait_->state = Wait::State::withdrawn;
    wait_->cv.notify_all();
  }

  void operator()() {
    {
      std::lock_guard lock(wait_->mutex);
      if (wait_->state != Wait::State::queued) return;
      wait_->state = Wait::State::started;
    }
    base::runtime::guarded("main thread task", task_);
    std::lock_guard lock(wait_->mutex);
    wait_->state = Wait::State::done;
    wait_->cv.notify_all();
  }

 private:
  std::shared_ptr<Wait> wait_;
  MainThread::Task task_;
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
    if (core->closed.load()) return;
    base::runtime::guarded("main thread task", task);
  });
  return true;
}

std::expected<void, PostRefused> MainThread::post_and_wait(Task task, base::Clock::Instant deadline) const {
  if (is_current()) {
    if (core_->closed.load()) return std::unexpected(PostRefused::closed);
    base::runtime::guarded("main thread task", task);
    return {};
  }
  auto wait = std::make_shared<Wait>();
  if (!post(Runner(wait, std::move(task)))) return std::unexpected(PostRefused::closed);
  std::unique_lock lock(wait->mutex);
  using State = Wait::State;
  auto settled = [&] { return wait->state == State::done || wait->state == State::withdrawn; };
  core_->clock->wait_until(lock, wait->cv, deadline, {}, settled);
  switch (wait->state) {
    case State::done:
      return {};
    case State::withdrawn:  // dropped unrun: the loop closed
      return std::unexpected(PostRefused::closed);
    case State::queued:
      wait->state = State::withdrawn;
      return std::unexpected(PostRefused::timed_out);
    case State::started:
      // It is running now: its captures may point at the caller, so the caller stays until it ends.
      core_->clock->wait_until(lock, wait->cv, base::Clock::Instant::max(), {}, settled);
      return {};
  }
  return {};
}

bool MainThread::is_current() const { return std::this_thread::get_id() == core_->thread; }

void MainThread::close() const {
  std::lock_guard lock(core_->mutex);
  core_->closed = true;
}

bool MainThread::closed() const { return core_->closed.load(); }

}  // namespace platform::shell
