#include "base/check.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace base {
namespace {

using CheckDeathTest = ::testing::Test;

int zero() { return 0; }

TEST_F(CheckDeathTest, AFailedCheckAbortsNamingPlaceConditionAndMessage) {
  EXPECT_DEATH(PZ_CHECK(zero() == 1), R"(check_test\.cpp:[0-9]+: check failed: zero\(\) == 1)");
  EXPECT_DEATH(PZ_CHECK(zero() == 1, "the pool is gone"),
               R"(check_test\.cpp:[0-9]+: check failed: zero\(\) == 1: the pool is gone)");
}

TEST(Check, APassingCheckEvaluatesItsConditionOnce) {
  int evaluated = 0;
  PZ_CHECK(++evaluated == 1, "runs once");
  EXPECT_EQ(evaluated, 1);
}

// A DCHECK aborts exactly when the build has DCHECKs (check_dcheck_test.cpp forces them on);
// otherwise its condition is not even evaluated.
TEST_F(CheckDeathTest, ADcheckFollowsTheBuild) {
  int evaluated = 0;
  if (kDchecksOn) {
    EXPECT_DEATH(PZ_DCHECK(zero() == 1, "debug only"), "check failed: zero\\(\\) == 1: debug only");
  } else {
    PZ_DCHECK(++evaluated == 5, "never evaluated");
    EXPECT_EQ(evaluated, 0);
  }
}

TEST(ThreadChecker, IsBoundToItsMakerOrToItsFirstCaller) {
  ThreadChecker bound;
  ThreadChecker detached{ThreadChecker::Detached{}};
  bool bound_elsewhere = true;
  bool detached_elsewhere = false;
  std::thread([&] {
    bound_elsewhere = bound.is_current();
    detached_elsewhere = detached.is_current();  // the first caller: this thread owns it now
  }).join();
  EXPECT_TRUE(bound.is_current());
  EXPECT_FALSE(bound_elsewhere);
  EXPECT_TRUE(detached_elsewhere);
  EXPECT_FALSE(detached.is_current());
  detached.detach();
  EXPECT_TRUE(detached.is_current());
}

}  // namespace
}  // namespace base
