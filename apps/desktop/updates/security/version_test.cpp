/*
 * Checks which texts parse_version accepts and that compare ranks a ladder of versions the same
 * way from both sides.
 */
#include "apps/desktop/updates/security/version.h"

#include <gtest/gtest.h>

namespace update_security {
namespace {

TEST(Version, ParsesOnlySemanticVersions) {
  // Includes the largest 64-bit number and a build identifier with leading zeros, both at the edge
  // of what is allowed.
  for (const char* good : {"0.0.0", "1.4.0", "10.20.30", "1.4.0-beta.1", "1.4.0+7", "1.4.0-rc.1+build.007",
                           "18446744073709551615.0.0"})
    EXPECT_TRUE(parse_version(good).has_value()) << good;
  // Most entries break one rule each; "1.4.-1" fails because its dash starts a pre-release and
  // leaves the patch empty.
  for (const char* bad : {"", "1", "1.4", "1.4.0.1", "v1.4.0", "01.4.0", "1.04.0", "1.4.0-", "1.4.0+", "1.4.0-beta..1",
                          "1.4.0-01", "1.4.0 ", " 1.4.0", "1.4.-1", "1.4.0-be ta", "18446744073709551616.0.0", "1.4.0+a_b"})
    EXPECT_FALSE(parse_version(bad).has_value()) << bad;
}

TEST(Version, OrdersByNumbersThenPreReleaseThenBuild) {
  // Each is lower than the next.
  const char* ascending[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
                             "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.0+1", "1.0.0+2", "1.0.0+10", "1.0.0+a",
                             "1.0.1", "1.2.0", "1.10.0", "2.0.0"};
  // Stops one short of the end because each round reads entry i and its successor: 16 entries make
  // 15 pairs.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto a = *parse_version(ascending[i]), b = *parse_version(ascending[i + 1]);
    EXPECT_EQ(compare(a, b), std::strong_ordering::less) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_EQ(compare(b, a), std::strong_ordering::greater) << ascending[i + 1] << " > " << ascending[i];
  }
  EXPECT_EQ(compare(*parse_version("1.4.0"), *parse_version("1.4.0")), std::strong_ordering::equal);
}

}  // namespace
}  // namespace update_security
