/*
 * Tests dictionary processing from transcript to final string. A table of cases runs through
 * process and checks both the segments and the joined text, while separate tests cover refused
 * dictionaries, putting cleaned spans back, and how join treats the ends.
 */
#include "apps/api/vocabulary/processing.h"

#include <gtest/gtest.h>

#include "apps/api/vocabulary/validate.h"

namespace vocabulary::processing {
namespace {

using transcription::Vocabulary;

// 'E' for an editable segment, 'P' for a protected one.
using Expected = std::vector<std::pair<char, std::string>>;

// Flattens the variants into pairs, so one comparison checks the kind, text and order of the
// segments.
Expected shape(const ProcessedText& p) {
  Expected out;
  for (const auto& s : p.segments) out.emplace_back(std::holds_alternative<Protected>(s) ? 'P' : 'E', text_of(s));
  return out;
}

const std::string kDagesh = "\u05BC";  // a Hebrew point: a word character

// The segments and the text are both stated because the text is not always their plain
// concatenation: "My address." keeps an editable "." segment, yet its text is just "12 Main St".
struct Case {
  const char* name;
  std::string transcript;
  std::vector<transcription::Snippet> snippets;
  std::vector<transcription::Correction> corrections;
  Expected segments;
  std::string text;
};

TEST(DictionaryProcessing, Cases) {
  // These expansions contain digits, so the rule that turns a dictated comma into a space does not
  // apply, and "My address, my phone." keeps its ", ".
  const std::vector<transcription::Snippet> address = {{"my address", "12 Main St"}, {"my phone", "555 0100"}};
  // Both expansions are letters only, so the separator ", " between them becomes " ". A line feed
  // in the separator ends the run first, which is why ",\n" comes through unchanged.
  const std::vector<transcription::Snippet> words = {{"greeting", "Hello"}, {"closing", "Goodbye"}};
  // The hyphen case needs the matcher to follow several readings at once. In "left-right" the
  // phrase's first space could take the hyphen as a separator, but then the phrase's own hyphen
  // would find nothing; the reading where that space is empty leaves the hyphen for it, and the
  // second space is empty too. With an empty transcript the scan finds no characters, so no
  // segments are expected.
  const std::vector<Case> cases = {
      {"no entries", "hello world", {}, {}, {{'E', "hello world"}}, "hello world"},
      {"empty transcript", "", {{"sig", "Regards"}}, {{"teh", "the"}}, {}, ""},
      {"correction", "teh cat", {}, {{"teh", "the"}}, {{'P', "the"}, {'E', " cat"}}, "the cat"},
      {"correction is whole-word and exact-case", "tehran Teh", {}, {{"teh", "the"}}, {{'E', "tehran Teh"}},
       "tehran Teh"},
      {"snippet ignores case", "DEAR team, welcome", {{"Dear Team", "Hi all"}}, {},
       {{'P', "Hi all"}, {'E', ", welcome"}}, "Hi all, welcome"},
      {"phrase space matches comma", "so dear, team", {{"dear team", "Hi"}}, {}, {{'E', "so "}, {'P', "Hi"}}, "so Hi"},
      {"phrase space matches hyphen", "so dear-team", {{"dear team", "Hi"}}, {}, {{'E', "so "}, {'P', "Hi"}}, "so Hi"},
      {"phrase space matches nothing", "so dearteam", {{"dear team", "Hi"}}, {}, {{'E', "so "}, {'P', "Hi"}}, "so Hi"},
      {"separator run gives way to a hyphen of the phrase", "go left-right now", {{"left - right", "LR"}}, {},
       {{'E', "go "}, {'P', "LR"}, {'E', " now"}}, "go LR now"},
      {"trailing space of a phrase adds nothing", "my address.", {{"my address ", "12 Main St"}}, {},
       {{'P', "12 Main St"}, {'E', "."}}, "12 Main St"},
      {"full lowercase mapping", "an der STRAẞE", {{"Straße", "Str."}}, {}, {{'E', "an der "}, {'P', "Str."}},
       "an der Str."},
      {"no match inside a word", "design sig_1 resign", {{"sig", "Regards"}}, {}, {{'E', "design sig_1 resign"}},
       "design sig_1 resign"},
      {"longer phrase wins", "my address line two", {{"my address", "A"}, {"my address line", "B"}}, {},
       {{'P', "B"}, {'E', " two"}}, "B two"},
      {"snippet before correction", "btw ok", {{"btw", "by the way"}}, {{"btw", "BTW"}},
       {{'P', "by the way"}, {'E', " ok"}}, "by the way ok"},
      {"only a phrase and a period", "My address.", address, {}, {{'P', "12 Main St"}, {'E', "."}}, "12 Main St"},
      {"expansions with digits keep the comma", "My address, my phone.", address, {},
       {{'P', "12 Main St"}, {'E', ", "}, {'P', "555 0100"}, {'E', "."}}, "12 Main St, 555 0100"},
      {"word expansions joined by a space", "Greeting, closing", words, {},
       {{'P', "Hello"}, {'E', " "}, {'P', "Goodbye"}}, "Hello Goodbye"},
      {"line feed ends the run", "Greeting,\nclosing", words, {}, {{'P', "Hello"}, {'E', ",\n"}, {'P', "Goodbye"}},
       "Hello,\nGoodbye"},
      {"words around a run are kept", "so greeting, closing ok", words, {},
       {{'E', "so "}, {'P', "Hello"}, {'E', " "}, {'P', "Goodbye"}, {'E', " ok"}}, "so Hello Goodbye ok"},
      {"adjacent expansions", "(a)(b)", {{"(a)", "X"}, {"(b)", "Y"}}, {}, {{'P', "X"}, {'P', "Y"}}, "XY"},
      {"correction ends a run", "greeting, teh closing", words, {{"teh", "the"}},
       {{'P', "Hello"}, {'E', ", "}, {'P', "the"}, {'E', " "}, {'P', "Goodbye"}}, "Hello, the Goodbye"},
      // Hebrew: points are word characters, so a match may not end or begin beside one.
      {"Hebrew phrase", "הכתובת שלי, כתובת.", {{"כתובת", "רחוב הרצל 1"}}, {},
       {{'E', "הכתובת שלי, "}, {'P', "רחוב הרצל 1"}, {'E', "."}}, "הכתובת שלי, רחוב הרצל 1."},
      {"Hebrew point right after the phrase", "כתובת\u05B0 שלי", {{"כתובת", "X"}}, {}, {{'E', "כתובת\u05B0 שלי"}},
       "כתובת\u05B0 שלי"},
      {"Hebrew point right before the phrase", "ב" + kDagesh + "שלום", {}, {{"שלום", "Shalom"}},
       {{'E', "ב" + kDagesh + "שלום"}}, "ב" + kDagesh + "שלום"},
      {"pointed Hebrew phrase", "שָׁלוֹם עליכם", {{"שָׁלוֹם", "Peace"}}, {}, {{'P', "Peace"}, {'E', " עליכם"}},
       "Peace עליכם"},
      {"ill-formed UTF-8 is walked over", "a\xff teh", {}, {{"teh", "the"}}, {{'E', "a\xff "}, {'P', "the"}},
       "a\xff the"},
  };
  // The trace names the failing case. A failed ASSERT_TRUE leaves the whole test, so the later
  // cases do not run, but it keeps the lines below from reading a missing value.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Vocabulary takes hints, corrections, snippets, while Case lists snippets before corrections.
    // The hint is in every dictionary and must leave no mark on the result.
    auto processed = process(c.transcript, Vocabulary{{"hint"}, c.corrections, c.snippets});
    ASSERT_TRUE(processed.has_value()) << processed.error().message;
    EXPECT_EQ(processed->input, c.transcript);
    EXPECT_EQ(shape(*processed), c.segments);
    EXPECT_EQ(processed->text(), c.text);
  }
}

TEST(DictionaryProcessing, DictionaryOverTheLimitsIsRefused) {
  Vocabulary v;
  // One snippet more than the 200 allowed.
  v.snippets.assign(201, {"p", "t"});
  auto processed = process("p", v);
  ASSERT_FALSE(processed.has_value());
  // The error of validate has to come out of process unchanged.
  EXPECT_EQ(processed.error(), limits_error());
  // The number of entries is not the only ground for refusal: a single correction whose spoken
  // form is just a tab is refused too.
  EXPECT_FALSE(process("p", Vocabulary{{}, {{"\t", "x"}}, {}}).has_value());
}

TEST(DictionaryProcessing, CleanedSpansGoBackBetweenTheProtectedOnes) {
  auto processed = *process("um greeting, and teh closing", Vocabulary{{}, {{"teh", "the"}}, {{"greeting", "Hello"}}});
  const auto inputs = processed.cleanup_inputs();
  // ", and " holds letters, so it is ordinary text and not a separator inside a snippet run.
  // "Hello" and "the" are missing here because protected text is not offered for cleanup.
  ASSERT_EQ(inputs, (std::vector<std::string>{"um ", ", and ", " closing"}));
  // Handing the spans back untouched must give the same string as text().
  EXPECT_EQ(processed.restore_cleaned(inputs), processed.text());
  // An empty string is a valid answer for a span and still counts towards the three: "" + "Hello"
  // + " and " + "the" + " Closing.".
  EXPECT_EQ(processed.restore_cleaned({"", " and ", " Closing."}), "Hello and the Closing.");

  // Two strings for three editable spans cannot be assigned reliably, so the call fails instead of
  // joining a partial result.
  auto short_answer = processed.restore_cleaned({"", " and "});
  ASSERT_FALSE(short_answer.has_value());
  EXPECT_EQ(short_answer.error().code, transcription::ErrorCode::invalid_provider_response);
  EXPECT_EQ(short_answer.error().message,
            "Cleanup did not return every editable span; keep the original processed text.");
  EXPECT_FALSE(short_answer.error().retryable);
}

TEST(DictionaryProcessing, JoinDecidesTheEndsByTheSegmentsOwnText) {
  // The editable ends are dropped because their own text has no letter, whatever replaces them.
  const std::vector<TextSegment> segments = {Editable{"- "}, Protected{"12 Main St"}, Editable{"."}};
  // "- " and "." hold no letter or digit, so both ends go, along with their replacements "Note: "
  // and " ok", although those do contain letters.
  EXPECT_EQ(ProcessedText::join(segments, {"Note: ", "12 Main St", " ok"}), "12 Main St");
  // Without a protected segment nothing is dropped, even though this lone period is both the first
  // and the last segment.
  EXPECT_EQ(ProcessedText::join({Editable{"."}}, {"."}), ".");
}

}  // namespace
}  // namespace vocabulary::processing
