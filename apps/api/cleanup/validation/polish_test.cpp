/*
 * Pins the polish checks from the outside, mainly through a table that runs every source and
 * output pair at all three check levels and compares the reason word. Separate tests cover lemma
 * folding and repeat removal directly, and the last one checks the error a caller gets. Because
 * the table expects exact reasons, it also fixes the order of the tests: a pair that breaks
 * several rules must report the first.
 */
#include "apps/api/cleanup/validation/polish.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace cleanup::validation::polish {
namespace {

// Changes one flag through a member pointer, so a row shows which option makes its result differ
// from the default.
Formatting with(bool Formatting::*flag, bool value) {
  Formatting formatting;  // every flag on by default
  formatting.*flag = value;
  return formatting;
}

// Turns an accepted result into "-", so that a failed comparison prints readable text on both
// sides.
std::string answer(std::optional<std::string_view> reason) { return reason ? std::string(*reason) : "-"; }

// One pair with its options and the answer expected at each level.
struct Case {
  std::string source;
  std::string output;
  Formatting formatting;
  // The reason under off, balanced and strict; "-" is accepted.
  std::string off;
  std::string balanced;
  std::string strict;
};

TEST(PolishRejection, Table) {
  const Formatting all;
  // Exactly ten bytes, the number the length rows depend on. The 158-byte answer also just passes
  // grounding: "ten" has become a number, so "bytes" and the run of x are the two counted words,
  // and one of them is in the source.
  const std::string ten = "ten bytes!";
  // The row with an embedded zero byte gives the length 6 to the string constructor, since a plain
  // literal would end at the zero. When a rule changes, read the three answers of a row together:
  // they show whether the strict anchors catch something the balanced check reports later under
  // another name.
  const Case cases[] = {
      // Accepted at once when nothing but punctuation, case or contractions changed.
      {"hello world", "Hello, world.", all, "-", "-", "-"},
      {"I don't like it", "I do not like it", all, "-", "-", "-"},
      {"um I think so", "I think so.", all, "-", "-", "-"},
      // Empty and script are tested before the check level.
      {"hello", " \n", all, "empty", "empty", "empty"},
      {"hello", std::string("hel\0lo", 6), all, "empty", "empty", "empty"},
      {"shalom", "שלום", all, "script", "script", "script"},
      {"I will call you", "I will call you שלום", all, "script", "script", "script"},
      {"שלום לכולם", "Hello everyone", all, "script", "script", "script"},
      // 3 × 10 + 128 = 158 bytes is the longest answer to a 10-byte source.
      {ten, "Ten bytes " + std::string(148, 'x'), all, "-", "-", "-"},
      {ten, "Ten bytes " + std::string(149, 'x'), all, "-", "length", "length"},
      // Numbers, amounts and times.
      {"meet at 5", "meet at 6", all, "-", "anchors", "anchors"},
      {"call me at 5", "Call me at 6.", all, "-", "anchors", "anchors"},
      {"נפגשים בשעה 5", "נפגשים בשעה 6", all, "-", "anchors", "anchors"},
      {"meet at five", "Meet at 5.", all, "-", "-", "-"},
      {"1,000 dollars", "1000 dollars", all, "-", "-", "anchors"},
      {"5 p m", "5 PM", all, "-", "-", "-"},
      // Negations: a lost one is "negation" when balanced, an anchor when strict.
      {"I am not going", "I am going", all, "-", "negation", "anchors"},
      {"אני לא בא", "אני בא", all, "-", "negation", "anchors"},
      {"do not forget", "do not forgive", all, "-", "-", "negation"},
      {"I can not go there", "I can not really truly ever go there", all, "-", "negation", "negation"},
      {"No, I meant Tuesday", "I meant Tuesday.", all, "-", "-", "anchors"},
      // Self-corrections, fillers, lists and repeats follow the formatting flags.
      {"on monday sorry tuesday", "On Tuesday.", all, "-", "-", "-"},
      {"on monday sorry tuesday", "On Tuesday.", with(&Formatting::self_corrections, false), "-", "anchors",
       "anchors"},
      {"um I think so", "I think so.", with(&Formatting::remove_fillers, false), "-", "anchors", "anchors"},
      {"first buy milk second buy eggs", "1. Buy milk\n2. Buy eggs", all, "-", "-", "-"},
      {"first buy milk second buy eggs", "1. Buy milk\n2. Buy eggs", with(&Formatting::lists, false), "-",
       "anchors", "anchors"},
      {"I want to I want to go", "I want to go.", all, "-", "-", "-"},
      // Spoken cues: literal after "word", and never dropped without spoken punctuation.
      {"the word comma", "the word,", all, "-", "cues", "cues"},
      {"send it new line thanks", "send it\nthanks", with(&Formatting::spoken_punctuation, false), "-", "cues",
       "cues"},
      // Drift and the speaker.
      {"please send the report today", "The weather is nice today.", all, "-", "grounding", "grounding"},
      {"תזכיר לי לקנות חלב מחר", "מזג האוויר יפה מחר", all, "-", "grounding", "grounding"},
      {"I will send it", "You will send it.", all, "-", "speaker", "speaker"},
      {"אני אשלח את זה", "הוא ישלח את זה", all, "-", "speaker", "speaker"},
  };
  for (const auto& c : cases) {
    // Names the pair in a failure message, as all rows share the same three expectations.
    SCOPED_TRACE(c.source + " -> " + c.output);
    // The `off` level still reports "empty" and "script", which come before the level is looked
    // at.
    EXPECT_EQ(answer(rejection(c.source, c.output, c.formatting, PolishCheck::off)), c.off);
    EXPECT_EQ(answer(rejection(c.source, c.output, c.formatting, PolishCheck::balanced)), c.balanced);
    EXPECT_EQ(answer(rejection(c.source, c.output, c.formatting, PolishCheck::strict)), c.strict);
  }
}

TEST(PolishRejection, LemmasFoldForms) {
  // "sing" and "bus" stay whole because cutting them would leave one and two bytes. "being" is
  // folded to "be" before the suffix rule could see it, and a number token comes back with its
  // tag.
  const std::pair<std::string, std::string> cases[] = {
      {"w:walked", "walk"}, {"w:walking", "walk"}, {"w:walks", "walk"}, {"w:was", "be"},   {"w:being", "be"},
      {"w:did", "do"},      {"w:had", "have"},     {"w:sing", "sing"},  {"w:bus", "bus"},  {"n:5", "n:5"},
      {"w:שירים", "שירים"},  // only ASCII words lose a suffix
  };
  for (const auto& [token, lemma] : cases) EXPECT_EQ(scope_word(token), lemma) << token;
}

TEST(PolishRejection, CollapseRepeatsDropsRepeatedRunsUpToEightTokens) {
  // A run of one: the second "the" equals the last token kept.
  EXPECT_THAT(collapse_repeats({"w:the", "w:the", "w:cat"}), ::testing::ElementsAre("w:the", "w:cat"));
  // A run of three, which the loop reaches after the longer lengths fail for lack of tokens.
  EXPECT_THAT(collapse_repeats({"w:i", "w:want", "w:to", "w:i", "w:want", "w:to", "w:go"}),
              ::testing::ElementsAre("w:i", "w:want", "w:to", "w:go"));
}

TEST(ValidatePolish, RejectionIsARetryableProviderResponseErrorWithoutTheReason) {
  // Just the case and the full stop differ, so even the strict level accepts it.
  EXPECT_TRUE(validate_polish("meet at 5", "Meet at 5.", Formatting{}, PolishCheck::strict).has_value());
  // The changed number gives the reason "anchors", which must not show up in the error.
  const auto refused = validate_polish("meet at 5", "meet at 6", Formatting{}, PolishCheck::balanced);
  // Stops the test here on failure, because reading error() from a result that holds a value is
  // undefined.
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code, transcription::ErrorCode::invalid_provider_response);
  EXPECT_TRUE(refused.error().retryable);
  // Retrying is allowed, but no waiting time is suggested.
  EXPECT_FALSE(refused.error().retry_after_ms.has_value());
  // The whole sentence is compared, so a change to the wording in validate_polish has to be made
  // here too.
  EXPECT_EQ(refused.error().message,
            "Polishing changed protected values, negation or language, or returned unrelated text. The original text "
            "is available.");
}

}  // namespace
}  // namespace cleanup::validation::polish
