/*
 * Pins down the accepted media types, the order of the checks, the hint limits, the prompt's
 * ending and the recognition of audio by its first bytes. Most tests are tables: two small
 * builders make a recording and options that pass, and each row changes the one thing under test.
 * Messages are spelled out here instead of taken from the code, so a change of wording fails a
 * test.
 */
#include "apps/api/providers/cloud/validate.h"

#include <gtest/gtest.h>

#include <string>

#include "apps/api/providers/cloud/errors.h"

namespace providers::cloud {
namespace {

using transcription::ErrorCode;
using transcription::ProviderId;

// A finished recording, so the capture check passes unless a test sets the state back to
// `capturing`.
SavedAudio audio(std::string mime) {
  SavedAudio a;
  a.metadata.mime_type = std::move(mime);
  a.metadata.capture_state = transcription::CaptureState::complete;
  return a;
}

// Options that pass the output-language check. `input_language` keeps its default, which the
// accepted Grok rows and the plain prompt test rely on being English.
transcription::TranscriptionOptions options(ProviderId provider, std::string model,
                                            std::vector<std::string> hints = {}) {
  transcription::TranscriptionOptions o;
  o.selection = {provider, std::move(model)};
  o.output_language = transcription::output_language::Preserve{};
  o.vocabulary.hints = std::move(hints);
  return o;
}

const char* kOpenAi = "gpt-4o-transcribe";
const char* kGemini = "gemini-3.8-flash";
const char* kGrok = "grok-voice-transcribe-2.0";

TEST(Validate, MediaTypesByAdapter) {
  struct Case {
    ProviderId provider;
    const char* declared;
    std::optional<AudioFormat> format;
  };
  // The first row shows that case, surrounding space and parameters of the declared type are
  // ignored. The same `audio/x-m4a` becomes `audio/m4a` for Gemini but `audio/mp4` for OpenAI, and
  // `audio/ogg` is taken by one and refused by the other, so the mapping belongs to the provider
  // and not to the type alone.
  const Case cases[] = {
      {ProviderId::openai, " Audio/X-WAV; codecs=1", AudioFormat{"audio/wav", "wav"}},
      {ProviderId::grok, "audio/mp3", AudioFormat{"audio/mpeg", "mp3"}},
      {ProviderId::gemini, "audio/x-m4a", AudioFormat{"audio/m4a", "m4a"}},
      {ProviderId::openai, "audio/x-m4a", AudioFormat{"audio/mp4", "m4a"}},
      {ProviderId::gemini, "audio/ogg", AudioFormat{"audio/ogg", "ogg"}},
      {ProviderId::openai, "audio/ogg", std::nullopt},
      {ProviderId::grok, "audio/flac", std::nullopt},
      {ProviderId::openai, "", std::nullopt},
      {ProviderId::openai, "video/webm", std::nullopt},
  };
  for (const auto& c : cases) {
    const char* model = c.provider == ProviderId::openai ? kOpenAi : c.provider == ProviderId::gemini ? kGemini : kGrok;
    auto r = validate(c.provider, audio(c.declared), options(c.provider, model));
    // Has to be an ASSERT: it leaves the test on a mismatch, so `*c.format` below is never read
    // from an empty optional.
    ASSERT_EQ(r.has_value(), c.format.has_value()) << c.declared;
    if (r) {
      EXPECT_EQ(*r, *c.format) << c.declared;
    } else {
      EXPECT_EQ(r.error(), unsupported_format()) << c.declared;
    }
  }
}

TEST(Validate, ChecksInOrderWithTheirMessages) {
  // Each of these inputs breaks a later check than the one before, and some are combined below to
  // show which error wins.
  auto capturing = audio("audio/wav");
  capturing.metadata.capture_state = transcription::CaptureState::capturing;
  auto translate = options(ProviderId::openai, kOpenAi);
  translate.output_language = transcription::output_language::Translate{transcription::TextLanguage::he};
  auto hebrew_grok = options(ProviderId::grok, kGrok);
  hebrew_grok.input_language = transcription::InputLanguage::he;

  // The model is a valid Gemini one; the refusal comes from asking the OpenAI adapter to send it.
  EXPECT_EQ(validate(ProviderId::openai, audio("audio/wav"), options(ProviderId::gemini, kGemini)).error(),
            unsupported_model());
  EXPECT_EQ(validate(ProviderId::openai, audio("audio/wav"), options(ProviderId::openai, "whisper-2")).error(),
            unsupported_model());
  // Two faults at once, a recording still capturing and a translation; the output language is
  // reported because it is checked first. The next call keeps the same recording without the
  // translation and so reaches the capture error.
  EXPECT_EQ(validate(ProviderId::openai, capturing, translate).error().message,
            "Cloud transcription currently preserves speech; translation is not implemented.");
  auto not_saved = validate(ProviderId::openai, capturing, options(ProviderId::openai, kOpenAi)).error();
  EXPECT_EQ(not_saved.code, ErrorCode::audio_not_saved);
  EXPECT_TRUE(not_saved.retryable);
  EXPECT_EQ(validate(ProviderId::grok, audio("audio/wav"), hebrew_grok).error().message,
            "xAI does not publish Hebrew support; select another provider for Hebrew or mixed speech.");
}

TEST(Validate, DictionaryHintLimits) {
  const std::string general =
      "Vocabulary hints must be short, nonempty single-line terms without angle brackets (128 terms / 8000 bytes "
      "maximum).";
  const std::string xai = "xAI vocabulary supports at most 100 keyterms of 50 characters each.";
  auto many = [](std::size_t n, std::string h) { return std::vector<std::string>(n, h); };
  struct Case {
    ProviderId provider;
    std::vector<std::string> hints;
    std::optional<std::string> message;
  };
  // Limits are tested on both sides: 128 and 129 terms, 256 and 257 bytes, 100 and 101 Grok terms.
  // The 40 hints of 250 bytes stay within the count and the size of a single hint, so only the
  // 8000-byte total can refuse them. A no-break space is refused when the hint holds nothing else,
  // but accepted between letters.
  const Case cases[] = {
      {ProviderId::openai, many(128, "term"), std::nullopt},
      {ProviderId::openai, many(129, "term"), general},
      {ProviderId::gemini, many(40, std::string(250, 'a')), general},  // 10,000 bytes
      {ProviderId::openai, {std::string(257, 'a')}, general},
      {ProviderId::openai, {std::string(256, 'a')}, std::nullopt},
      {ProviderId::openai, {"a<b"}, general},
      {ProviderId::gemini, {"line\nbreak"}, general},
      {ProviderId::openai, {"   "}, general},
      {ProviderId::openai, {"\u00A0\u00A0"}, general},  // no-break spaces are white space too
      {ProviderId::gemini, {"\u3000"}, general},
      {ProviderId::openai, {"a\u00A0b"}, std::nullopt},
      {ProviderId::grok, many(100, "term"), std::nullopt},
      {ProviderId::grok, many(101, "term"), xai},
      {ProviderId::grok, {std::string(51, 'a')}, xai},
      // 50 Hebrew letters are 100 bytes but 50 characters.
      {ProviderId::grok, {[] { std::string s; for (int i = 0; i < 50; ++i) s += "\xd7\x90"; return s; }()},
       std::nullopt},
  };
  for (const auto& c : cases) {
    const char* model = c.provider == ProviderId::openai ? kOpenAi : c.provider == ProviderId::gemini ? kGemini : kGrok;
    auto r = validate(c.provider, audio("audio/wav"), options(c.provider, model, c.hints));
    // The left side is negated because a row with a message expects a failure.
    ASSERT_EQ(!r.has_value(), c.message.has_value()) << c.hints.size();
    if (!r) {
      EXPECT_EQ(r.error().message, *c.message);
    }
  }
}

TEST(PreservationPrompt, EndsWithTheLanguageOrTheHintsAsCompactJson) {
  auto o = options(ProviderId::openai, kOpenAi);
  auto plain = preservation_prompt(o);
  EXPECT_TRUE(plain.ends_with("return empty text for silence. The expected speech is English.")) << plain;
  o.input_language = transcription::InputLanguage::mixed;
  // The second hint carries quotes to show the escaping; the expected ending also has no space
  // after the comma, which fixes the compact form.
  o.vocabulary.hints = {"Quillo", "say \"hi\""};
  EXPECT_TRUE(preservation_prompt(o).ends_with(
      "including switches within a sentence. Possible spellings (use only if spoken): [\"Quillo\",\"say \\\"hi\\\"\"]"));
}

}  // namespace
}  // namespace providers::cloud

namespace providers::cloud {
namespace {

TEST(AudioFormat, MagicBytesByContainer) {
  using namespace std::literals;
  auto bytes = [](std::string_view s) {
    return std::vector<std::uint8_t>(s.begin(), s.end());
  };
  struct Case {
    const char* extension;
    std::vector<std::uint8_t> head;
    bool matches;
  };
  // Literals with zero bytes need the `sv` suffix, since a plain `const char*` would end at the
  // first zero. The m4a literal is split after `\x20` because the `f` of `ftyp` would otherwise be
  // read as another hex digit. The two-byte rows test sync bits: MP3 needs the top three bits of
  // the second byte set (FB has them, DF does not), AAC the top four (F1 has them, E1 does not).
  const Case cases[] = {
      {"wav", bytes("RIFF\x24\0\0\0WAVE"sv), true},
      {"wav", bytes("RIFF\x24\0\0\0WAV"sv), false},
      {"mp3", bytes("ID3"), true},
      {"mp3", {0xFF, 0xFB}, true},
      {"mp3", {0xFF, 0xDF}, false},
      {"m4a", bytes("\0\0\0\x20" "ftypM4A "sv), true},
      {"ogg", bytes("OggS"), true},
      {"aac", {0xFF, 0xF1}, true},
      {"aac", {0xFF, 0xE1}, false},
      {"webm", {0x1A, 0x45, 0xDF, 0xA3}, true},
      {"webm", bytes("RIFF\x24\0\0\0WAVE"sv), false},
      {"flac", bytes("fLaC"), true},
      {"aiff", bytes("FORM\0\0\0\0AIFC"sv), true},
      {"aiff", bytes("FORM\0\0\0\0AIFX"sv), false},
  };
  // The media type is left empty; the rows vary only the extension and the bytes.
  for (const auto& c : cases) EXPECT_EQ((AudioFormat{"", c.extension}.matches(c.head)), c.matches) << c.extension;
}

}  // namespace
}  // namespace providers::cloud
