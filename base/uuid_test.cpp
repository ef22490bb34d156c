/*
 * Checks UUID parsing, printing and generation through the public interface: accepted spellings
 * must print the same canonical text, near misses must be refused, and generated values must carry
 * the fixed bits.
 */
#include "base/uuid.h"

#include <gtest/gtest.h>

#include <set>

namespace base {
namespace {

TEST(Uuid, ReadsEveryAcceptedFormAndWritesCanonicalLowerCase) {
  const std::string canonical = "0123abcd-4567-89ef-0123-456789abcdef";
  for (std::string text : {"0123abcd456789ef0123456789abcdef", "0123ABCD-4567-89EF-0123-456789ABCDEF",
                           "{0123abcd-4567-89ef-0123-456789abcdef}",
                           "urn:uuid:0123abcd-4567-89ef-0123-456789abcdef", canonical.c_str()}) {
    auto u = Uuid::parse(text);
    ASSERT_TRUE(u.has_value()) << text;
    EXPECT_EQ(u->to_string(), canonical) << text;
  }
}

TEST(Uuid, RefusesOtherForms) {
  // Several entries have an accepted length, so their content must get them refused: the fourth is
  // 36 long but has '4' at index 8, where a hyphen is required.
  for (std::string text :
       {"", "0123abcd-4567-89ef-0123-456789abcde", "0123abcd-4567-89ef-0123-456789abcdeg",
        "0123abcd4-567-89ef-0123-456789abcdef", "{0123abcd-4567-89ef-0123-456789abcdef",
        "URN:UUID:0123abcd-4567-89ef-0123-456789abcdef", " 0123abcd456789ef0123456789abcdef",
        "0123abcd456789ef0123456789abcde-", "(0123abcd-4567-89ef-0123-456789abcdef)"}) {
    EXPECT_FALSE(Uuid::parse(text).has_value()) << text;
  }
}

TEST(Uuid, V4HasVersionAndVariantBitsAndDiffers) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    auto u = Uuid::v4();
    EXPECT_EQ(u.bytes[6] >> 4, 4);
    // The top two bits must be binary 10, hence 2.
    EXPECT_EQ(u.bytes[8] >> 6, 2);
    seen.insert(u.to_string());
  }
  EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
}  // namespace base
