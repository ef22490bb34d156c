/*
 * Checks that nested sinks replace and restore each other and that a throwing sink stays
 * contained.
 */
#include "base/log/log.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace base::log {
namespace {

TEST(Log, ScopedSinkCapturesAndRestores) {
  std::vector<std::string> outer, inner;
  {
    ScopedSink a([&](Level l, std::string_view s) { outer.push_back(std::string(level_name(l)) + ":" + std::string(s)); });
    {
      ScopedSink b([&](Level, std::string_view s) { inner.emplace_back(s); });
      // Only b is installed here, so outer gets nothing until b is destroyed.
      error("inner line");
    }
    warning("outer line");
  }
  EXPECT_EQ(inner, std::vector<std::string>{"inner line"});
  EXPECT_EQ(outer, std::vector<std::string>{"warning:outer line"});
}

TEST(Log, ThrowingSinkDoesNotEscape) {
  ScopedSink s([](Level, std::string_view) { throw std::runtime_error("sink broke"); });
  // write() is noexcept, so an exception leaving it would terminate the process rather than fail
  // this expectation.
  EXPECT_NO_THROW(error("dropped"));
}

}  // namespace
}  // namespace base::log
