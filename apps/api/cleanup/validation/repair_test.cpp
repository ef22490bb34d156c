/*
 * Checks the sentence splitter and the repair built on it through two tables of cases. The
 * splitter cases compare the exact text of each piece, white space included, while the repair
 * cases compare the mixed text together with the number of source sentences put back.
 */
#include "apps/api/cleanup/validation/repair.h"

#include <string>

#include <gtest/gtest.h>

namespace cleanup::validation::repair {
namespace {

// Turns the ranges back into text, so a failure shows the pieces and not byte offsets.
std::vector<std::string> split(std::string_view text) {
  std::vector<std::string> out;
  for (const auto& range : sentences(text)) out.emplace_back(text.substr(range.begin, range.end - range.begin));
  return out;
}

// The pieces of each expected list, joined, give the input again: the ranges leave no gap and drop
// no white space.
TEST(Sentences, Table) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"", {}},
      {"Hi. I am here.", {"Hi. ", "I am here."}},
      {"3.14 is pi.", {"3.14 is pi."}},
      {"Wait... what?", {"Wait... ", "what?"}},
      {"Done.\n!!", {"Done.\n!!"}},
      {"He said \"stop.\" Then left.", {"He said \"stop.\" Then left."}},  // a quote after the period
      {"one\n\n two\n", {"one\n\n ", "two\n"}},
      {"!! Hi.", {"!! ", "Hi."}},  // the first piece stays even without words
      {"שלום. מה שלומך?\u3000טוב…", {"שלום. ", "מה שלומך?\u3000", "טוב…"}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(split(text), expected) << text;
}

// A `changed` value at or beyond `count` matches no sentence and leaves the text unaltered, which
// is how numbered(256, 300) serves as both the source and the expected result.
std::string numbered(std::size_t count, std::size_t changed) {
  std::string text;
  for (std::size_t k = 0; k < count; ++k)
    text += "Sentence " + std::to_string(k == changed ? 9999 : k) + " is here. ";
  return text;
}

// Each copy brings its own leading space, so the result can follow a word directly.
std::string repeated(std::string_view word, int times) {
  std::string text;
  for (int k = 0; k < times; ++k) text += " " + std::string(word);
  return text;
}

// The two long cases sit on either side of the sentence limit. With 256, only sentence 17 differs
// (9999 for 17), so it alone is put back and the result equals the source; with 257, repair
// returns before aligning anything.
TEST(Repair, Table) {
  struct Case {
    std::string name;
    std::string source;
    std::string output;
    std::optional<Repaired> repaired;
  };
  const Case cases[] = {
      {"the changed second sentence goes back with the model's spacing", "um hello there. meet at 5.",
       "Hello there. Meet at 6.\n", Repaired{"Hello there. meet at 5.\n", 1}},
      {"one sentence is never repaired", "meet at 5", "Meet at 6.", std::nullopt},
      {"every group failing leaves no model text", "Meet at 5. Call at 7.", "Meet at 6. Call at 8.", std::nullopt},
      // Each group's answer fits three times its own sentence, the whole does not fit three times the whole.
      {"every group passing but not the whole", "go now. go home.",
       "Go now" + repeated("now", 30) + ". Go home" + repeated("home", 24) + ".",
       std::nullopt},
      {"256 sentences a side are repaired", numbered(256, 300), numbered(256, 17), Repaired{numbered(256, 300), 1}},
      {"257 sentences are not", numbered(257, 300), numbered(257, 17), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(repair(c.source, c.output, polish::Formatting{}, polish::PolishCheck::balanced), c.repaired);
  }
}

}  // namespace
}  // namespace cleanup::validation::repair
