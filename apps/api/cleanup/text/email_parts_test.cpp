/*
 * Compares whole piece lists, so order, flags and the white space kept in prose pieces are all
 * checked.
 */
#include "apps/api/cleanup/text/email_parts.h"

#include <gtest/gtest.h>

namespace cleanup::text {
namespace {

using Pieces = std::vector<std::pair<bool, std::string_view>>;

TEST(EmailParts, CutsAddressWordsOutAndCoversTheText) {
  EXPECT_EQ(email_parts(""), Pieces{});
  EXPECT_EQ(email_parts("no address here "), (Pieces{{false, "no address here "}}));
  EXPECT_EQ(email_parts("write dana@example.org today"),
            (Pieces{{false, "write "}, {true, "dana@example.org"}, {false, " today"}}));
  // The no-break space is two bytes and not ASCII, yet it must separate the two words and survive
  // as a piece.
  EXPECT_EQ(email_parts("a@b\u00A0c@d"), (Pieces{{true, "a@b"}, {false, "\u00A0"}, {true, "c@d"}}));
  EXPECT_EQ(email_parts("@"), (Pieces{{true, "@"}}));
}

}  // namespace
}  // namespace cleanup::text
