// DCHECKs as a build without NDEBUG has them, whatever this build's type, so that their failing path
// is covered by the release build's tests too.
#undef NDEBUG
#include "base/check.h"

#include <gtest/gtest.h>

#include <thread>

namespace base {
namespace {

static_assert(kDchecksOn);

using DcheckDeathTest = ::testing::Test;

int zero() { return 0; }

TEST_F(DcheckDeathTest, AFailedDcheckAborts) {
  EXPECT_DEATH(PZ_DCHECK(zero() == 1, "debug only"), "check failed: zero\\(\\) == 1: debug only");
}

TEST_F(DcheckDeathTest, ACallOffTheOwningThreadAborts) {
  ThreadChecker checker;
  PZ_DCHECK_ON(checker);  // the owner itself passes
  EXPECT_DEATH(std::thread([&] { PZ_DCHECK_ON(checker); }).join(), "called off its owning thread");
}

}  // namespace
}  // namespace base
