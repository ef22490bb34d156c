/*
 * Posts a hundred numbered tasks, one of them throwing, and checks their order, that none overlap
 * and that one line is logged.
 */
#include "base/runtime/serial_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <stdexcept>
#include <vector>

#include "base/log/log.h"

namespace base::runtime {
namespace {

TEST(SerialWorker, RunsTasksOneAtATimeInOrderAndSurvivesAThrow) {
  int lines = 0;
  log::ScopedSink sink([&](log::Level, std::string_view) { ++lines; });  // called on the worker only
  std::vector<int> order;  // touched by the worker only, read after `done`
  std::atomic<int> inside{0};
  bool overlapped = false;
  std::latch done(1);
  {
    SerialWorker worker("serial");
    for (int i = 0; i < 100; ++i) {
      ASSERT_TRUE(worker.post([&, i](std::stop_token) {
        // fetch_add returns the previous count, so anything but 0 means another task was still
        // inside.
        if (inside.fetch_add(1) != 0) overlapped = true;
        order.push_back(i);
        // Must precede the throw, or task 51 would find 1 and report an overlap.
        inside.fetch_sub(1);
        if (i == 50) throw std::runtime_error("one bad task");
      }));
    }
    worker.post([&](std::stop_token) { done.count_down(); });
    done.wait();
  }
  EXPECT_FALSE(overlapped);
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
  EXPECT_EQ(lines, 1);
}

}  // namespace
}  // namespace base::runtime
