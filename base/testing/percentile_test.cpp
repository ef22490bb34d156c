/*
 * Checks the chosen rank at both ends, between ranks and for very short inputs.
 */
#include "base/testing/percentile.h"

#include <gtest/gtest.h>

#include <numeric>

namespace base::testing {
namespace {

TEST(Percentile, RanksTheSortedValuesToTheNearest) {
  std::vector<double> hundred(100);
  std::iota(hundred.begin(), hundred.end(), 1.0);
  std::reverse(hundred.begin(), hundred.end());  // the input's order does not matter
  EXPECT_EQ(percentile(hundred, 0.0), 1.0);
  // 0.5 × 99 = 49.5 rounds up to index 50, which holds 51; 0.95 × 99 = 94.05 rounds down to index
  // 94.
  EXPECT_EQ(percentile(hundred, 0.5), 51.0);
  EXPECT_EQ(percentile(hundred, 0.95), 95.0);
  EXPECT_EQ(percentile(hundred, 1.0), 100.0);
  EXPECT_EQ(percentile({7.0}, 0.95), 7.0);
  EXPECT_EQ(percentile({3.0, 1.0}, 0.5), 3.0);
}

}  // namespace
}  // namespace base::testing
