/*
 * Pins how `tokens` splits a text into tagged items and the gaps between them. The tag before the
 * colon gives the kind: `w` for words, `n` for numbers, `s` for symbols, `x` for links and
 * addresses. The table compares items alone, while other tests also check the gaps, of which there
 * is one more than there are items.
 */
#include "apps/api/cleanup/validation/tokens.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace cleanup::validation {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

TEST(Tokens, WordsNumbersAndGapsOfASentence) {
  const Tokens t = tokens("Don't call 555-1234!");
  // A contraction gives two items with an empty gap between them. The closing `!` becomes no item
  // and stays in the last gap.
  EXPECT_THAT(t.items, ElementsAre("w:do", "w:not", "w:call", "n:555-1234"));
  EXPECT_THAT(t.gaps, ElementsAre("", "", " ", " ", "!"));
}

TEST(Tokens, EmptyAndPunctuationOnlyTextsKeepOneGap) {
  EXPECT_EQ(tokens("").gaps, std::vector<std::string>{""});
  const Tokens t = tokens(" «…» \u00A0");
  EXPECT_TRUE(t.items.empty());
  EXPECT_THAT(t.gaps, ElementsAre(" «…» \u00A0"));
}

struct Case {
  std::string text;
  std::vector<std::string> items;
};

TEST(Tokens, Table) {
  const Case cases[] = {
      // Contractions, case and the apostrophe form.
      {"Don\u2019t", {"w:do", "w:not"}},
      {"DON'T", {"w:do", "w:not"}},
      {"do not", {"w:do", "w:not"}},
      {"Nevermind", {"w:never", "w:mind"}},
      {"it's rock'n'roll", {"w:it's", "w:rock'n'roll"}},
      {"rock' n", {"w:rock", "w:n"}},  // an apostrophe before a space ends the word
      // Links and addresses keep their case and a final period; "(www." is no link.
      {"See HTTPS://Example.com/A.", {"w:see", "x:HTTPS://Example.com/A."}},
      {"www.Shop.io", {"x:www.Shop.io"}},
      {"mail Dana@Example.org.", {"w:mail", "x:Dana@Example.org."}},
      {"(www.shop.io", {"w:www", "w:shop", "w:io"}},
      {"www.", {"x:www."}},
      // Signs, dashes and separators.
      {"-5", {"n:-5"}},
      {"- 5", {"s:-", "n:5"}},
      {"\u2212 5", {"s:-", "n:5"}},
      {"\u22125", {"n:-5"}},
      {"\u20135", {"n:-5"}},
      {"5-3", {"n:5-3"}},
      {"a-5", {"w:a", "n:5"}},
      {"a+5", {"w:a", "n:+5"}},
      {"a\u22125", {"w:a", "n:-5"}},
      {"1,000", {"n:1,000"}},
      {"1,", {"n:1"}},
      {".5", {"n:.5"}},
      {"3/4 12:30 1.2.3", {"n:3/4", "n:12:30", "n:1.2.3"}},
      {"+ x \u2212 y", {"s:+", "w:x", "s:\u2212", "w:y"}},
      {"50% #3", {"n:50", "s:%", "s:#", "n:3"}},
      // Spoken signs and decimal points.
      {"plus 3", {"n:+3"}},
      {"plus, 3", {"w:plus", "n:3"}},
      {"minus 5 point 25 dollars", {"n:-5.25", "w:dollars"}},
      {"3 point 14", {"n:3.14"}},
      {"3 point, 14", {"n:3", "w:point", "n:14"}},
      {"3 point 1.5", {"n:3", "w:point", "n:1.5"}},
      {"מינוס 4 נקודה 5", {"n:-4.5"}},
      // Words: Hebrew with points, numeric characters, combining marks.
      {"שָׁלוֹם עולם", {"w:שָׁלוֹם", "w:עולם"}},
      {"x² ½", {"w:x²", "s:½"}},
      {"Cafe\u0301", {"w:cafe\u0301"}},
      {"ÉCOLE", {"w:école"}},
  };
  for (const auto& c : cases) {
    // Names the row in a failure message; a failed expectation does not end the loop, so the later
    // rows still run.
    SCOPED_TRACE(c.text);
    EXPECT_THAT(tokens(c.text).items, ElementsAreArray(c.items));
  }
}

TEST(Tokens, MergesKeepTheGapsAroundThem) {
  const Tokens t = tokens("a minus 5 point 25, b");
  // Four source words, `minus 5 point 25`, become one number. The spaces inside it vanish, and
  // only the gaps on its two sides remain: " " before and ", " after.
  EXPECT_THAT(t.items, ElementsAre("w:a", "n:-5.25", "w:b"));
  EXPECT_THAT(t.gaps, ElementsAre("", " ", ", ", ""));
  const Tokens hyphen = tokens("a-5");
  EXPECT_THAT(hyphen.gaps, ElementsAre("", "-", ""));
}

TEST(Tokens, IllFormedBytesBecomeSymbolsWithTheirBytes) {
  // 0xFF occurs in no well-formed UTF-8. The space after it also ends the hex escape, which would
  // otherwise take in the `b` as another digit.
  const Tokens t = tokens("a\xFF b");
  EXPECT_THAT(t.items, ElementsAre("w:a", "s:\xFF", "w:b"));
}

}  // namespace
}  // namespace cleanup::validation
