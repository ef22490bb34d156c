#include "apps/api/local_stt/repetition.h"

#include <gtest/gtest.h>

#include "apps/api/local_stt/phrase.h"

namespace {

namespace repetition = local_stt::repetition;
using repetition::Finding;

TEST(Repetition, WordsAreUnicodeLettersDigitsAndApostrophes) {
  const auto w = repetition::words("Don\u2019t, ÉTÉ 42-x");
  ASSERT_EQ(w.size(), 4u);
  EXPECT_EQ(w[0], (repetition::Word{0, 7, "don\u2019t"}));
  EXPECT_EQ(w[1].lower, "été");
  EXPECT_EQ(w[2].lower, "42");
  EXPECT_EQ(w[3], (repetition::Word{18, 19, "x"}));
}

TEST(Repetition, FindsLoops) {
  struct Case {
    const char* text;
    std::optional<Finding> finding;
  };
  const Case cases[] = {
      {"no no no no", Finding{2, 11, 4}},
      {"no no no", std::nullopt},
      {"a b a b a b", Finding{3, 11, 3}},
      {"a b a b", std::nullopt},
      {"Yes yes YES yes", Finding{3, 15, 4}},
      {"don't don't don't don't", Finding{5, 23, 4}},
      {"", std::nullopt},
      // The longest run wins: six words of "a b" beat four of "c".
      {"c c c c a b a b a b", Finding{11, 19, 3}},
      // On a tie the earlier start is kept.
      {"x y x y x y z w z w z w", Finding{3, 11, 3}},
      // Phrases longer than 8 words are not looked for.
      {"1 2 3 4 5 6 7 8 9 1 2 3 4 5 6 7 8 9 1 2 3 4 5 6 7 8 9", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(repetition::find(c.text), c.finding) << c.text;
}

TEST(Repetition, CollapseKeepsOneCopyAndWhatFollows) {
  const std::string text = "I said yes yes yes yes.";
  const auto finding = repetition::find(text);
  ASSERT_TRUE(finding.has_value());
  EXPECT_EQ(repetition::collapse(text, *finding), "I said yes.");
}

TEST(AppendPhrase, JoinsPiecesWithOneBlank) {
  std::string text;
  for (const char* piece : {"Hello ", "  ", "world", " again\t", ""}) local_stt::append_phrase(text, piece);
  EXPECT_EQ(text, "Hello world again");
}

}  // namespace
