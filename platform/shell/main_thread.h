// A handle on the main thread, the one thread that runs the window shell's loop and touches GTK:
// post a task to it, post one and wait for it with a deadline, ask whether the caller is on it.
// Handles are cheap copies of one shared core, so a task on a pool thread may hold one longer than
// the shell lives: once the owner has closed it, every post is refused and what was queued but not
// yet run is dropped unrun (its captures destroyed), so nothing ever runs against a shell that is
// gone; a caller waiting in post_and_wait is released at once. post, post_and_wait, is_current and
// closed may be called from any thread; close only on the main thread.
#pragma once

#include <expected>
#include <functional>
#include <memory>

#include "base/clock.h"
#include "base/runtime/with_deadline.h"

namespace platform::shell {

enum class PostRefused {
  closed,     // the loop is closed, or closed before the task ran
  timed_out,  // the deadline passed before the task started; it will not run
  stopped,    // the caller's stop token fired before the task started; it will not run
};

class MainThread {
 public:
  using Task = std::move_only_function<void()>;
  // How the loop takes a task: queue it to run on the loop's thread, or destroy it unrun when the
  // loop never gets to it. Called with the handle's lock held: it must not block or post.
  using Schedule = std::function<void(Task)>;

  // A handle on the calling thread's loop; waits go through `clock`.
  MainThread(Schedule schedule, std::shared_ptr<base::Clock> clock);

  // Queues `task` for the main thread; false (the task dropped) once closed. A task runs inside the
  // exception firewall. Never blocks for long.
  [[nodiscard]] bool post(Task task) const;
  // Runs `task` on the main thread and returns once it has run. On the main thread it runs at once.
  // Otherwise it waits until `deadline` or until the handle is closed: a task that has not started
  // by then is withdrawn and never runs, so a caller may hand it references to its own stack; one
  // that has started is waited for. A task that threw (logged) counts as run. `deadline` is on the
  // handle's clock. Blocks.
  [[nodiscard]] std::expected<void, PostRefused> post_and_wait(Task task, base::Clock::Instant deadline) const;
  // The same with the caller's deadline: its clock and instant, and its stop token, whose stop
  // request ends the wait as the deadline does (refused as stopped), so a caller being shut down
  // does not sit out its deadline.
  [[nodiscard]] std::expected<void, PostRefused> post_and_wait(Task task,
                                                               const base::runtime::Deadline& until) const;
  // Whether the caller runs on the main thread.
  bool is_current() const;
  // Refuses every later post; tasks queued and not yet run are dropped when their turn comes, and
  // waiters are released. Idempotent. Main thread only.
  void close() const;
  bool closed() const;

 private:
  struct Core;
  std::shared_ptr<Core> core_;
};

}  // namespace platform::shell
