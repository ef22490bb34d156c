/*
 * Checks the Gemini body byte for byte, the split of the inline body around its audio, the size
 * arithmetic at its 64-bit edge and the reading of answers. Expected bodies are either written out
 * or built a second way through the same writer, so the envelope is compared with a body that
 * really contains the audio.
 */
#include "apps/api/providers/cloud/gemini_body.h"

#include <gtest/gtest.h>

#include "apps/api/providers/cloud/errors.h"
#include "apps/api/providers/cloud/validate.h"
#include "base/base64.h"
#include "base/json/writer.h"

namespace providers::cloud {
namespace {

using base::json::Value;
using transcription::ErrorCode;

// The output language is Preserve and hints are the one thing a test varies, so two calls with the
// same hints give the same prompt.
transcription::TranscriptionOptions options(std::vector<std::string> hints = {}) {
  transcription::TranscriptionOptions o;
  o.selection = {transcription::ProviderId::gemini, "gemini-3.8-flash"};
  o.output_language = transcription::output_language::Preserve{};
  o.vocabulary.hints = std::move(hints);
  return o;
}

TEST(GeminiBody, SortedCompactBytes) {
  auto o = options();
  Value file = Value::object();
  // The keys are given with mimeType first, yet the expected text has fileUri first: the order
  // comes from sorting, not from insertion.
  file["fileData"] = {{"mimeType", "audio/wav"}, {"fileUri", "https://x/files/a"}};
  const auto text = base::json::dump(upload::gemini_body(o, file));
  const std::string expected =
      R"({"contents":[{"parts":[{"text":"Transcribe the speech in this audio."},{"fileData":{"fileUri":"https://x/files/a","mimeType":"audio/wav"}}],"role":"user"}],)"
      R"("generationConfig":{"candidateCount":1,"responseMimeType":"text/plain","temperature":0},)"
      R"("systemInstruction":{"parts":[{"text":)" + [&] { std::string s; base::json::append_quoted(s, preservation_prompt(o)); return s; }() + "}]}}";
  EXPECT_EQ(text, expected);
}

TEST(GeminiBody, EnvelopeAroundBase64IsTheWholeBodyEvenWithAPlaceholderHint) {
  // The hint is the very text that inline_envelope searches for, so a split at the wrong place
  // would show in the prefix and suffix checks below.
  auto o = options({R"("data":"QUILLO_AUDIO_PLACEHOLDER")"});
  auto envelope = upload::inline_envelope(o, "audio/wav").value();
  EXPECT_TRUE(envelope.prefix.ends_with(R"("inlineData":{"data":")"));
  EXPECT_TRUE(envelope.suffix.starts_with(R"(","mimeType":"audio/wav"}}],"role":"user"}],"generationConfig")"));
  const std::string audio = "\x01\x02\x03\x04";
  Value part = Value::object();
  part["inlineData"] = {{"data", base::base64_encode(audio)}, {"mimeType", "audio/wav"}};
  EXPECT_EQ(envelope.prefix + base::base64_encode(audio) + envelope.suffix,
            base::json::dump(upload::gemini_body(o, part)));
  // Four audio bytes make two base64 groups, the second one padded, hence 8 characters.
  EXPECT_EQ(upload::inline_size(4, envelope.prefix.size(), envelope.suffix.size()).value(),
            envelope.prefix.size() + 8 + envelope.suffix.size());
}

// The first length is the largest accepted one and the second is one byte more. In the third line
// the prefix of 3 fills the total up to UINT64_MAX, and the suffix of 1 is what overflows.
TEST(GeminiBody, InlineSizeOverflow) {
  EXPECT_EQ(upload::inline_size(0xBFFF'FFFF'FFFF'FFFDull, 0, 0).value(), UINT64_MAX - 3);
  EXPECT_EQ(upload::inline_size(0xBFFF'FFFF'FFFF'FFFEull, 0, 0).error(), size_error());
  EXPECT_EQ(upload::inline_size(0xBFFF'FFFF'FFFF'FFFDull, 3, 1).error(), size_error());
}

TEST(GeminiText, AnswersTable) {
  const std::string declined = "Provider declined to transcribe this audio.";
  const std::string truncated = "Provider truncated the transcript. Use a shorter decodable audio file.";
  const std::string malformed = invalid_response().message;
  struct Case {
    const char* answer;
    std::string result;  // text, or the error message
    bool ok;
  };
  // Near misses stand beside the accepted forms: "stop" in lower case is malformed, as are two
  // candidates, while an empty text is a success. In the row with "thought":"true" the first part
  // counts as text and the second fails because it has none.
  const Case cases[] = {
      {R"({"candidates":[{"finishReason":"STOP","content":{"parts":[{"thought":true,"text":"plan"},{"text":"Hello"},{"text":" world"}]}}]})",
       "Hello world", true},
      {R"({"candidates":[{"finishReason":"STOP","content":{"parts":[{"text":""}]}}]})", "", true},
      {R"({"promptFeedback":{},"candidates":[{"finishReason":"STOP","content":{"parts":[{"text":"x"}]}}]})", "x", true},
      {R"({"promptFeedback":{"blockReason":null}})", declined, false},
      {R"({"candidates":[{"finishReason":"SPII"}]})", declined, false},
      {R"({"candidates":[{"finishReason":"MAX_TOKENS"}]})", truncated, false},
      {R"({"candidates":[{"finishReason":"stop","content":{"parts":[{"text":"x"}]}}]})", malformed, false},
      {R"({"candidates":[]})", malformed, false},
      {R"({"candidates":[{"finishReason":"STOP","content":{"parts":[{"text":"x"}]}},{"finishReason":"STOP"}]})",
       malformed, false},
      {R"({"candidates":[{"finishReason":"STOP","content":{"parts":[{"thought":"true","text":"x"},{"thought":"true"}]}}]})",
       malformed, false},
      {R"({"candidates":[{"finishReason":"STOP","content":{"parts":[{"thought":true,"text":"x"}]}}]})", malformed, false},
      {R"({"candidates":[{"finishReason":"STOP","content":{"parts":{}}}]})", malformed, false},
  };
  for (const auto& c : cases) {
    auto r = gemini_text(Value::parse(c.answer));
    ASSERT_EQ(r.has_value(), c.ok) << c.answer;
    // The message is read only when there is no value, since error() may not be called on a result
    // that holds one.
    EXPECT_EQ(r ? *r : r.error().message, c.result) << c.answer;
  }
  EXPECT_EQ(gemini_text(Value::parse(R"({"promptFeedback":{"blockReason":"OTHER"}})")).error().code,
            ErrorCode::provider_failed);
}

}  // namespace
}  // namespace providers::cloud
