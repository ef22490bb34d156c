// A jthread for a long-lived loop whose owner may end on the loop's own thread: a loop that briefly
// holds a shared service can find that its hold was the last one, so the service, and this thread
// with it, is destroyed by the loop itself, which cannot join itself. The destructor requests stop
// and joins; run on the loop's own thread it hands the thread to a process-wide joiner instead,
// which joins it once the body has returned. Either way every loop is joined, none is detached.
//
// The body must return soon after its stop token is set. Construction and destruction from any
// thread.
#pragma once

#include <functional>
#include <stop_token>
#include <thread>

namespace base::runtime {

class LoopThread {
 public:
  using Body = std::move_only_function<void(std::stop_token)>;

  explicit LoopThread(Body body);
  ~LoopThread();
  LoopThread(const LoopThread&) = delete;
  LoopThread& operator=(const LoopThread&) = delete;

  // Blocks until every loop handed to the joiner so far has been joined (its body returned and its
  // captures destroyed). For tests and orderly shutdown; any thread but such a loop's own.
  static void join_handed_over();

 private:
  std::jthread thread_;
};

}  // namespace base::runtime
