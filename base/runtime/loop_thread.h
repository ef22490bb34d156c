// A thread of its own for one body: a long-lived loop, or a blocking call that must not hold a pool
// thread. The body runs inside the exception firewall, so a throw is logged under the thread's name
// and ends only that thread, never the process.
//
// Its owner may end on the loop's own thread: a loop that briefly holds a shared service can find
// that its hold was the last one, so the service, and this thread with it, is destroyed by the loop
// itself, which cannot join itself. The destructor (and a move assignment over a running thread)
// requests stop and joins; run on the loop's own thread it hands the thread to a process-wide joiner
// instead, which joins it once the body has returned. Either way every loop is joined, none is
// detached.
//
// The body must return soon after its stop token is set. Construction, destruction, request_stop()
// and join() from any thread; join() not from the loop's own thread.
#pragma once

#include <functional>
#include <stop_token>
#include <string>
#include <thread>

namespace base::runtime {

// The process-wide joiner's thread name (as /proc/self/task/*/comm shows it): it is started with the
// first loop and lives until the process exits.
inline constexpr char kJoinerThreadName[] = "loop joiner";

class LoopThread {
 public:
  using Body = std::move_only_function<void(std::stop_token)>;

  // No thread: a place for one started later by move assignment.
  LoopThread() noexcept = default;
  // Starts `body` on a new thread; `name` labels what it lets escape.
  LoopThread(std::string name, Body body);
  explicit LoopThread(Body body) : LoopThread("loop thread", std::move(body)) {}
  ~LoopThread();
  LoopThread(LoopThread&&) noexcept = default;
  // Ends the thread this held (stop, join) before taking the other's.
  LoopThread& operator=(LoopThread&& other) noexcept;
  LoopThread(const LoopThread&) = delete;
  LoopThread& operator=(const LoopThread&) = delete;

  // True from the start until join(), the destructor or a move hands the thread away.
  bool joinable() const noexcept { return thread_.joinable(); }
  // Sets the body's stop token. Does not wait.
  void request_stop() noexcept { thread_.request_stop(); }
  // Blocks until the body has returned. Not from the loop's own thread.
  void join() { thread_.join(); }

  // Blocks until every loop handed to the joiner so far has been joined (its body returned and its
  // captures destroyed). For tests and orderly shutdown; any thread but such a loop's own.
  static void join_handed_over();

 private:
  void end() noexcept;

  std::jthread thread_;
};

}  // namespace base::runtime
