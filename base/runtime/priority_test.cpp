#include "base/runtime/priority.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <thread>

namespace base::runtime {
namespace {

int nice_of(pid_t tid) { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid)); }

// The raise reaches the calling thread only: the rest of the process (here the test's own thread)
// keeps its priority, so a raised worker does not lift every pool and loop with it.
TEST(ThreadPriority, RaisesOnlyTheCallingThread) {
  const int before = nice_of(::gettid());
  bool raised = false;
  int raised_to = 0;
  std::thread([&] {
    raised = raise_thread_priority(before - 3);
    raised_to = nice_of(::gettid());
  }).join();
  if (!raised) GTEST_SKIP() << "this user may not raise a thread's priority";
  EXPECT_EQ(raised_to, before - 3);
  EXPECT_EQ(nice_of(::gettid()), before);
}

}  // namespace
}  // namespace base::runtime
