#include "apps/api/language/catalog.h"
#include "apps/api/transcription/error.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "apps/api/desktop_settings/catalog.h"
#include "apps/api/transcription/envelope.h"

namespace language {
namespace {

constexpr std::string_view kDocument = R"json({
  "presets": [
    {
      "id": "en",
      "label": "English",
      "input_language": "en",
      "output_language": {
        "mode": "preserve"
      },
      "task": "transcribe",
      "language_hints": [
        "en"
      ],
      "description": "Transcribe accented English in English. Keep names and spelling as spoken."
    },
    {
      "id": "he",
      "label": "עברית · Hebrew",
      "input_language": "he",
      "output_language": {
        "mode": "preserve"
      },
      "task": "transcribe",
      "language_hints": [
        "he"
      ],
      "description": "Transcribe Hebrew in Hebrew. English within speech needs the mixed preset."
    },
    {
      "id": "mixed",
      "label": "עברית + English",
      "input_language": "mixed",
      "output_language": {
        "mode": "preserve"
      },
      "task": "transcribe",
      "language_hints": [
        "he",
        "en"
      ],
      "description": "Preserve each spoken language, including switches inside a sentence. Do not translate."
    }
  ],
  "models": [
    {
      "selection": {
        "provider": "openai",
        "model": "gpt-transcribe"
      },
      "input_languages": [
        "en",
        "he",
        "mixed"
      ],
      "translation_targets": [],
      "execution_location": "cloud",
      "language_control": "Language list; both Hebrew and English for mixed speech."
    },
    {
      "selection": {
        "provider": "openai",
        "model": "gpt-4o-transcribe"
      },
      "input_languages": [
        "en",
        "he",
        "mixed"
      ],
      "translation_targets": [],
      "execution_location": "cloud",
      "language_control": "Single language hint; mixed speech uses automatic detection and a preservation prompt."
    },
    {
      "selection": {
        "provider": "openai",
        "model": "gpt-4o-mini-transcribe"
      },
      "input_languages": [
        "en",
        "he",
        "mixed"
      ],
      "translation_targets": [],
      "execution_location": "cloud",
      "language_control": "Single language hint; mixed speech uses automatic detection and a preservation prompt."
    },
    {
      "selection": {
        "provider": "openai",
        "model": "whisper-1"
      },
      "input_languages": [
        "en",
        "he",
        "mixed"
      ],
      "translation_targets": [],
      "execution_location": "cloud",
      "language_control": "Single language hint; mixed speech uses automatic detection and a preservation prompt."
    },
    {
      "selection": {
        "provider": "gemini",
        "model": "gemini-3.8-flash"
      },
      "input_languages": [
        "en",
        "he",
        "mixed"
      ],
      "translation_targets": [],
      "execution_location": "cloud",
      "language_control": "Transcription and language preservation instructions; accuracy requires audio evaluation."
    },
    {
      "selection": {
        "provider": "grok",
        "model": "grok-voice-transcribe-2.0"
      },
      "input_languages": [
        "en"
      ],
      "translation_targets": [],
      "execution_location": "cloud",
      "language_control": "English formatting hint with format=true. xAI's published language list has no Hebrew, so Quillo registers English only."
    },
    {
      "selection": {
        "provider": "local",
        "model": "ivrit-turbo"
      },
      "input_languages": [
        "he"
      ],
      "translation_targets": [],
      "execution_location": "self_hosted_server",
      "language_control": "Hebrew forced on the configured GPU server. English and mixed speech are unsupported."
    },
    {
      "selection": {
        "provider": "local",
        "model": "whisper-large-v3-turbo"
      },
      "input_languages": [
        "en",
        "he",
        "mixed"
      ],
      "translation_targets": [],
      "execution_location": "self_hosted_server",
      "language_control": "Multilingual upstream weights on the managed GPU worker. Hebrew and English use a fixed language hint; mixed speech uses automatic detection with preservation. Accuracy requires evaluation."
    },
    {
      "selection": {
        "provider": "local",
        "model": "whisper-tiny"
      },
      "input_languages": [
        "en",
        "he",
        "mixed"
      ],
      "translation_targets": [],
      "execution_location": "self_hosted_server",
      "language_control": "Single language hint; mixed speech uses automatic detection. Smoke-test model, not a Hebrew quality recommendation."
    }
  ]
})json";

transcription::ApiError unsupported(std::string message) {
  return transcription::failure(transcription::ErrorCode::unsupported_capability, std::move(message), transcription::Retry::no);
}

template <class T>
bool contains(const std::vector<T>& list, const T& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

Catalog catalog() {
  auto parsed = base::json::read<Catalog>(kDocument);
  if (!parsed) {
    // The document is compiled in; a document that does not read is a build defect.
    std::fputs("validated language catalog\n", stderr);
    std::abort();
  }
  Catalog out = std::move(*parsed);
  std::erase_if(out.models, [](const ModelCapabilities& row) {
    return row.selection.provider == transcription::ProviderId::local;
  });
  for (const auto& model : desktop_settings::catalog::models()) {
    out.models.push_back(ModelCapabilities{
        transcription::ModelSelection{transcription::ProviderId::local, model.id},
        model.input_languages,
        {},
        transcription::ExecutionLocation::self_hosted_server,
        model.notes,
    });
  }
  return out;
}

std::expected<void, transcription::ApiError> validate_capabilities(const transcription::TranscriptionOptions& options) {
  const Catalog cat = catalog();
  auto row = std::find_if(cat.models.begin(), cat.models.end(),
                          [&](const ModelCapabilities& m) { return m.selection == options.selection; });
  if (row == cat.models.end())
    return std::unexpected(unsupported("The selected model has no registered language capabilities."));
  if (!contains(row->input_languages, options.input_language))
    return std::unexpected(
        unsupported("The selected model does not support this input language. ivrit-turbo supports Hebrew only."));
  if (const auto* translate = std::get_if<transcription::output_language::Translate>(&options.output_language)) {
    if (!contains(row->translation_targets, translate->language))
      return std::unexpected(unsupported(
          "Translation is explicitly selected but is not supported by this adapter. Select preserved spoken language."));
  }
  return {};
}

std::string presets_body() { return transcription::envelope_text(catalog()); }

}  // namespace language
