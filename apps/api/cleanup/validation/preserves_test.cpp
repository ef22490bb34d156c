#include "apps/api/cleanup/validation/preserves.h"

#include <string>

#include <gtest/gtest.h>

namespace cleanup::validation {
namespace {

struct Case {
  std::string source;
  std::string output;
  bool spoken;
  bool fillers;
  bool preserved;
};

TEST(Preserves, Table) {
  const Case cases[] = {
      {"hello world", "Hello, world.", false, false, true},
      {"i don't know", "I do not know.", false, false, true},
      {"minus 5 point 25 dollars", "-5.25 dollars", false, false, true},
      {"שלום עולם", "שלום, עולם!", false, false, true},
      // Fillers go only with the flag.
      {"um I think", "I think", false, true, true},
      {"um I think", "I think", false, false, false},
      {"אממ כן", "כן", false, true, true},
      // Spoken punctuation turns into its characters only with the flag.
      {"is it done question mark", "Is it done?", true, false, true},
      {"is it done question mark", "Is it done?", false, false, false},
      {"new line hello", "\nHello", true, false, true},
      {"שלום סימן שאלה", "שלום?", true, false, true},
      {"is it done question mark", "Is it done!", true, false, false},  // the wrong character
      // A scope word within four tokens before the cue keeps it literal.
      {"the word comma", "the word,", true, false, false},
      {"never say um", "never say", false, true, true},  // the filler walk comes before the scope test
      // Adding, changing or reordering words.
      {"hello world", "hello big world", false, false, false},
      {"hello world", "hello", false, false, false},
      {"meet at 5", "meet at 6", false, false, false},
      {"one two", "two one", false, false, false},
      {"see https://a.io/X", "see https://a.io/x", false, false, false},  // links keep their case
      // Empty, blank and NUL outputs, and token-less texts.
      {"hello", "", false, false, false},
      {"hello", " \u3000\n", false, false, false},
      {"hello", std::string("hello\0", 6), false, false, false},
      {"...", "!", false, false, true},
      {"...", "word", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source + " -> " + c.output);
    EXPECT_EQ(preserves(c.source, c.output, c.spoken, c.fillers), c.preserved);
  }
}

TEST(Preserves, RefusesRunawayOutputsBySize) {
  const std::string source = "word";
  // 8 × 4 + 8,192 bytes is the largest output that is still tokenized.
  const std::string fits = "word" + std::string(8 * 4 + 8'192 - 4, ' ');
  EXPECT_TRUE(preserves(source, fits, false, false));
  EXPECT_FALSE(preserves(source, fits + " ", false, false));
}

}  // namespace
}  // namespace cleanup::validation
