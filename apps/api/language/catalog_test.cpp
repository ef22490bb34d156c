/*
 * Tests the catalogue against the embedded document and the desktop model list, then the
 * validation and the JSON answer built on it. The number and places of presets and cloud rows are
 * fixed here, so a change to them in the document needs a change here too. Local rows are compared
 * with the desktop list and follow it without edits.
 */
#include "apps/api/language/catalog.h"

#include <gtest/gtest.h>

#include "apps/api/desktop_settings/catalog.h"

namespace language {
namespace {

using transcription::InputLanguage;
using transcription::ModelSelection;
using transcription::ProviderId;
using transcription::TextLanguage;

transcription::TranscriptionOptions options(ProviderId provider, std::string model, InputLanguage input,
                                            transcription::OutputLanguage out = transcription::output_language::Preserve{}) {
  transcription::TranscriptionOptions o;
  o.selection = ModelSelection{provider, std::move(model)};
  o.input_language = input;
  o.output_language = out;
  return o;
}

TEST(LanguageCatalog, CloudRowsThenOneRowPerLocalCatalogueModel) {
  Catalog c = catalog();
  ASSERT_EQ(c.presets.size(), 3u);
  EXPECT_EQ(c.presets[1].label, "עברית · Hebrew");
  EXPECT_EQ(c.presets[2].language_hints, (std::vector<TextLanguage>{TextLanguage::he, TextLanguage::en}));
  const auto& local = desktop_settings::catalog::models();
  // Six cloud rows come first, so local model i is row 6 + i. The size is asserted because the
  // lines below index into the list.
  ASSERT_EQ(c.models.size(), 6 + local.size());
  EXPECT_EQ(c.models[0].selection.model, "gpt-transcribe");
  EXPECT_EQ(c.models[5].selection.provider, ProviderId::grok);
  for (std::size_t i = 0; i < local.size(); ++i) {
    const auto& row = c.models[6 + i];
    EXPECT_EQ(row.selection, (ModelSelection{ProviderId::local, local[i].id}));
    EXPECT_EQ(row.input_languages, local[i].input_languages);
    EXPECT_EQ(row.language_control, local[i].notes);
    EXPECT_TRUE(row.translation_targets.empty());
  }
  // The document's own local rows are replaced: its notes for ivrit-turbo do not survive.
  auto ivrit = std::find_if(c.models.begin(), c.models.end(),
                            [](const auto& m) { return m.selection.model == "ivrit-turbo"; });
  // An assertion that stops the test, since the next line dereferences the iterator.
  ASSERT_NE(ivrit, c.models.end());
  EXPECT_EQ(ivrit->language_control, "Hebrew fine-tune. English and mixed speech are not enabled.");
}

TEST(LanguageCatalog, ValidationOrderAndSentences) {
  const std::string no_model = "The selected model has no registered language capabilities.";
  const std::string no_input = "The selected model does not support this input language. ivrit-turbo supports Hebrew only.";
  const std::string no_translation =
      "Translation is explicitly selected but is not supported by this adapter. Select preserved spoken language.";
  const transcription::OutputLanguage to_en = transcription::output_language::Translate{TextLanguage::en};
  struct Case {
    transcription::TranscriptionOptions options;
    std::string failure;  // "" when valid
  };
  // The third case has a known model under the wrong provider, and the fourth differs only in
  // letter case. The fifth breaks two rules, an unknown model and a translation, and must report
  // the model, which is checked first.
  const Case cases[] = {
      {options(ProviderId::openai, "gpt-4o-transcribe", InputLanguage::mixed), ""},
      {options(ProviderId::local, "ivrit-turbo", InputLanguage::he), ""},
      {options(ProviderId::openrouter, "gpt-4o-transcribe", InputLanguage::en), no_model},
      {options(ProviderId::openai, "GPT-4O-TRANSCRIBE", InputLanguage::en), no_model},
      {options(ProviderId::openai, "nope", InputLanguage::en, to_en), no_model},
      {options(ProviderId::grok, "grok-voice-transcribe-2.0", InputLanguage::he), no_input},
      {options(ProviderId::local, "ivrit-turbo", InputLanguage::en), no_input},
      {options(ProviderId::openai, "whisper-1", InputLanguage::en, to_en), no_translation},
  };
  for (const auto& c : cases) {
    auto r = validate_capabilities(c.options);
    // Success becomes the empty string, so one comparison covers both outcomes.
    std::string got = r ? "" : r.error().message;
    EXPECT_EQ(got, c.failure) << c.options.selection.model;
    if (!r) {
      EXPECT_EQ(r.error().code, transcription::ErrorCode::unsupported_capability);
      EXPECT_FALSE(r.error().retryable);
    }
  }
}

TEST(LanguageCatalog, PresetsAnswerIsAStableEnvelope) {
  std::string body = presets_body();
  // With start position 0, rfind can match only at the beginning, so this tests a prefix and with
  // it the order of the first keys.
  EXPECT_EQ(body.rfind(R"({"api_version":"1","data":{"presets":[{"id":"en","label":"English",)", 0), 0u);
  // The second call builds the catalogue again, so equal text shows that the answer does not vary
  // between calls.
  EXPECT_EQ(body, presets_body());
  EXPECT_EQ(body.find(' ' + std::string("\n")), std::string::npos);
}

}  // namespace
}  // namespace language
