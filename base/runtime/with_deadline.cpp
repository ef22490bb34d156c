#include "base/runtime/with_deadline.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/check.h"
#include "base/runtime/firewall.h"

namespace base::runtime::internal {
namespace {

struct State {
  enum class Phase { queued, running, finished, abandoned, dropped };
  std::mutex mutex;
  std::condition_variable_any cv;
  Phase phase = Phase::queued;
  bool threw = false;
  std::stop_source stop;
};

// The task handed to the executor. Destroyed unrun (a stopping executor drops its queue), it says so,
// so the waiter does not wait for a body that will never come.
class BoundedTask {
 public:
  BoundedTask(std::shared_ptr<State> state, std::string where, Body body)
      : state_(std::move(state)), where_(std::move(where)), body_(std::move(body)) {}
  BoundedTask(BoundedTask&&) = default;
  BoundedTask& operator=(BoundedTask&&) = delete;
  ~BoundedTask() {
    if (!state_) return;  // moved from
    {
      std::lock_guard g(state_->mutex);
      if (state_->phase != State::Phase::queued) return;
      state_->phase = State::Phase::dropped;
    }
    state_->cv.notify_all();
  }

  void operator()(std::stop_token runner_stop) {
    {
      std::lock_guard g(state_->mutex);
      if (state_->phase == State::Phase::abandoned) return;
      state_->phase = State::Phase::running;
    }
    bool returned;
    {
      // The runner's own stop (its pool or thread ending) stops the body too.
      std::stop_callback forward(runner_stop, [state = state_.get()] { state->stop.request_stop(); });
      auto body = std::move(body_);  // its captures end before the waiter is released
      returned = guarded(where_, [&] { body(state_->stop.get_token()); });
    }
    {
      std::lock_guard g(state_->mutex);
      state_->phase = State::Phase::finished;
      state_->threw = !returned;
    }
    state_->cv.notify_all();
  }

 private:
  std::shared_ptr<State> state_;
  std::string where_;
  Body body_;
};

}  // namespace

std::expected<void, Unfinished> run_bounded(Executor* executor, std::string_view where, const Deadline& deadline,
                                            Body body, bool& threw) {
  PZ_CHECK(executor == nullptr || !executor->runs_tasks_on_current_thread(),
           "a task must not wait on its own executor");
  auto state = std::make_shared<State>();
  BoundedTask task(state, std::string(where), std::move(body));
  std::jthread thread;
  if (executor) {
    if (!executor->post(std::move(task))) return std::unexpected(Unfinished::not_run);
  } else {
    thread = std::jthread(std::move(task));
  }

  using Phase = State::Phase;
  auto done = [&] { return state->phase == Phase::finished || state->phase == Phase::dropped; };
  std::unique_lock lock(state->mutex);
  std::optional<Unfinished> cut;
  auto at = deadline.at;
  for (;;) {
    if (deadline.clock.wait_until(lock, state->cv, at, deadline.stop, done)) break;
    if (deadline.stop.stop_requested()) {
      cut = Unfinished::stopped;
      break;
    }
    if (deadline.clock.now() < at) continue;
    if (deadline.extend) {
      lock.unlock();
      auto later = deadline.extend();
      lock.lock();
      if (later && *later > deadline.clock.now()) {
        at = *later;
        continue;
      }
    }
    cut = Unfinished::timed_out;
    break;
  }

  if (cut) {
    state->stop.request_stop();
    // A body queued on an executor is withdrawn; a fresh thread of its own always runs its body
    // (with the stop already set), so the body sees the early end as it did when the thread began
    // first.
    if (executor && state->phase == Phase::queued) {
      state->phase = Phase::abandoned;  // never starts, so nothing of the caller's is used later
    } else {
      state->cv.wait(lock, done);
    }
    lock.unlock();
    if (thread.joinable()) thread.join();
    return std::unexpected(*cut);
  }
  if (state->phase == Phase::dropped) return std::unexpected(Unfinished::not_run);
  threw = state->threw;
  lock.unlock();
  if (thread.joinable()) thread.join();
  return {};
}

}  // namespace base::runtime::internal
