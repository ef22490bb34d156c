/*
 * Drives `prepare` and `finish` directly, with literal outputs playing the model's part, so no
 * provider is needed. One test covers the size limit, one the full round trip from transcript to
 * rebuilt text, and one the checks that reject a run. The tables pin the exact error sentences as
 * well as the codes, so a reworded message has to be changed here too.
 */
#include "apps/api/cleanup/text/clean.h"

#include <gtest/gtest.h>

namespace cleanup::text {
namespace {

using transcription::ErrorCode;
using transcription::Vocabulary;

const char* kOmitted = "Cleanup omitted or added text spans. The original transcript is available.";
const char* kExcessive =
    "Cleanup returned excessive output. Its output was rejected; the original transcript is available.";
const char* kChanged =
    "Cleanup changed protected content or could not be validated. Its output was rejected; the original text is "
    "available.";

// The smallest dictionary that has an effect: one correction and nothing else.
Vocabulary with_correction(std::string from, std::string to) {
  Vocabulary vocabulary;
  vocabulary.corrections.push_back({std::move(from), std::move(to)});
  return vocabulary;
}

TEST(SpanCleanup, TranscriptLimitIsInBytesAndComesFirst) {
  EXPECT_TRUE(prepare(std::string(kMaxTranscriptBytes, 'a'), {}).has_value());
  // Two-byte letters: 50,001 characters but 100,002 bytes.
  std::string hebrew;
  // U+05D0 takes two bytes in UTF-8, so this text is over the limit by bytes though about half of
  // it by characters.
  for (int i = 0; i < 50'001; ++i) hebrew += "\u05D0";
  for (const std::string& text : {std::string(kMaxTranscriptBytes + 1, 'a'), hebrew}) {
    // A dictionary that would fail its own validation is never looked at.
    auto prepared = prepare(text, with_correction("", ""));
    ASSERT_FALSE(prepared.has_value());
    EXPECT_EQ(prepared.error().code, ErrorCode::unsupported_capability);
    EXPECT_FALSE(prepared.error().retryable);
    EXPECT_EQ(prepared.error().message,
              "Cleanup supports at most 100,000 UTF-8 text bytes per request. The complete original transcript is "
              "retained.");
  }
}

TEST(SpanCleanup, SendsOnlyEditableProseAroundAddressesAndDictionaryWords) {
  struct Case {
    std::string transcript;
    Vocabulary vocabulary;
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
    std::string cleaned;
  };
  // `inputs` is the exact list the model would get and `outputs` its assumed reply. The outputs
  // gain or lose outer white space on purpose, while `cleaned` keeps the transcript's own. In the
  // row with two addresses, the three blank pieces around them are copied and not sent, hence the
  // empty lists.
  const std::vector<Case> cases = {
      {" so it works ", {}, {" so it works "}, {"So it works."}, " So it works. "},
      {"\tso it works", {}, {"\tso it works"}, {"  So it works.\n"}, "\tSo it works."},
      {"write dana@example.org about it", {}, {"write ", " about it"}, {"Write", "about it."},
       "Write dana@example.org about it."},
      {"we use pellwick daily", with_correction("pellwick", "Pellwick\u2122"), {"we use ", " daily"},
       {"We use", "daily."}, "We use Pellwick\u2122 daily."},
      {"שלום עולם", {}, {"שלום עולם"}, {"שלום, עולם."}, "שלום, עולם."},
      // Nothing to format: no request is made and the processed text comes back as it is.
      {" dana@example.org  a@b ", {}, {}, {}, " dana@example.org  a@b "},
      {"pellwick", with_correction("pellwick", "Pellwick"), {}, {}, "Pellwick"},
      {"", {}, {}, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.transcript);
    auto prepared = prepare(c.transcript, c.vocabulary);
    ASSERT_TRUE(prepared.has_value());
    EXPECT_EQ(prepared->inputs, c.inputs);
    // Succeeds with empty `outputs` too, as long as `inputs` is empty.
    auto cleaned = finish(*prepared, c.outputs);
    ASSERT_TRUE(cleaned.has_value()) << cleaned.error().message;
    EXPECT_EQ(*cleaned, c.cleaned);
  }
}

TEST(SpanCleanup, OneDoubtfulOutputRejectsTheRun) {
  const std::string ten = "call me 55";  // 10 bytes
  struct Case {
    std::string transcript;
    std::vector<std::string> outputs;
    const char* message;  // null: accepted
  };
  // Rows follow the order of the checks: count, size, content. The address splits its transcript
  // into two inputs, so one or three outputs fail the count. In the row ending in "two, too" only
  // the second output adds a word, yet the whole run is refused. An empty output passes count and
  // size and is caught by the content check.
  const std::vector<Case> cases = {
      {"one two", {}, kOmitted},
      {"one dana@x.org two", {"One"}, kOmitted},
      {"one dana@x.org two", {"One", "two.", "three"}, kOmitted},
      {ten, {"Call me 55" + std::string(148, ' ')}, nullptr},  // 3 × 10 + 128 bytes exactly
      {ten, {"Call me 55" + std::string(149, ' ')}, kExcessive},
      {ten, {"Call me 56"}, kChanged},
      {ten, {"Call 55"}, kChanged},
      {ten, {"Call me, 55!"}, nullptr},
      {"one dana@x.org two", {"One,", "two, too"}, kChanged},
      {"one two", {""}, kChanged},
  };
  for (const auto& c : cases) {
    // `back()` on an empty vector is undefined, so the rows without outputs need the guard.
    SCOPED_TRACE(c.transcript + " -> " + (c.outputs.empty() ? "" : c.outputs.back()));
    auto prepared = prepare(c.transcript, {});
    ASSERT_TRUE(prepared.has_value());
    auto cleaned = finish(*prepared, c.outputs);
    if (!c.message) {
      EXPECT_TRUE(cleaned.has_value());
      continue;
    }
    ASSERT_FALSE(cleaned.has_value());
    // Code and retry flag are the same for the three kinds of rejection; the message alone tells
    // which check fired.
    EXPECT_EQ(cleaned.error().code, ErrorCode::invalid_provider_response);
    EXPECT_TRUE(cleaned.error().retryable);
    EXPECT_EQ(cleaned.error().message, c.message);
  }
}

}  // namespace
}  // namespace cleanup::text
