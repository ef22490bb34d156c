#include "apps/api/desktop_settings/catalog.h"

#include <cstdlib>
#include <cstdio>

namespace desktop_settings::catalog {
namespace {

// The curated local speech models. Download sources and digests are added where models are fetched.
constexpr std::string_view kDocument = R"json([
  {"id": "whisper-base-q5-1", "input_languages": ["en", "he", "mixed"], "notes": "Multilingual. Mixed speech quality must be evaluated separately."},
  {"id": "whisper-base-q8-0", "input_languages": ["en", "he", "mixed"], "notes": "Multilingual. Mixed speech quality must be evaluated separately."},
  {"id": "whisper-base", "input_languages": ["en", "he", "mixed"], "notes": "Multilingual. Mixed speech quality must be evaluated separately."},
  {"id": "whisper-base-en-q5-1", "input_languages": ["en"], "notes": "English only."},
  {"id": "whisper-base-en-q8-0", "input_languages": ["en"], "notes": "English only."},
  {"id": "whisper-base-en", "input_languages": ["en"], "notes": "English only."},
  {"id": "whisper-large-v1", "input_languages": ["en", "he", "mixed"], "notes": "Multilingual. Mixed speech quality must be evaluated separately."},
  {"id": "whisper-large-v2-q5-0", "input_languages": ["en", "he", "mixed"], "notes": "Multilingual. Mixed speech quality must be evaluated separately."},
  {"id": "whisper-large-v2-q8-0", "input_languages": ["en", "he", "mixed"], "notes": "Multilingual. Mixed speech quality must be evaluated separately."},
  {"id": "whisper-large-v2", "input_languages": ["en", "he", "mixed"], "notes": "Multilingual. Mixed speech quality must be evaluated separately."},
  {"id": "whisper-large-v3-q5-0", "input_languages": ["en", "he", "mixed"], "notes": "Multilingual. Mixed speech quality must be evaluated separately."},
  {"id": "whisper-large-v3-turbo-q5-0", "input_languages": ["en", "he", "mixed"], "notes": "Multilingual. Mixed speech quality must be evaluated separately."},
  {"id": "whisper-large-v3-turbo-q8-0", "input_languages": ["en", "he", "mixed"], "notes": "Multilingual. Mixed speech quality must be evaluated separately."},
  {"id": "whisper-large-v3-turbo", "input_languages": ["en", "he", "mixed"], "notes": "Multilingual. Mixed speech quality must be evaluated separately."},
  {"id": "whisper-large-v3", "input_languages": ["en", "he", "mixed"], "notes": "Multilingual. Mixed speech quality must be evaluated separately."},
  {"id": "whisper-medium-q5-0", "input_languages": ["en", "he", "mixed"], "notes": "Multilingual. Mixed speech quality must be evaluated separately."},
  {"id": "whisper-medium-q8-0", "input_languages": ["en", "he", "mixed"], "notes": "Multilingual. Mixed speech quality must be evaluated separately."},
  {"id": "whisper-medium", "input_languages": ["en", "he", "mixed"], "notes": "Multilingual. Mixed speech quality must be evaluated separately."},
  {"id": "whisper-medium-en-q5-0", "input_languages": ["en"], "notes": "English only."},
  {"id": "whisper-medium-en-q8-0", "input_languages": ["en"], "notes": "English only."},
  {"id": "whisper-medium-en", "input_languages": ["en"], "notes": "English only."},
  {"id": "whisper-small-q5-1", "input_languages": ["en", "he", "mixed"], "notes": "Multilingual. Mixed speech quality must be evaluated separately."},
  {"id": "whisper-small-q8-0", "input_languages": ["en", "he", "mixed"], "notes": "Multilingual. Mixed speech quality must be evaluated separately."},
  {"id": "whisper-small", "input_languages": ["en", "he", "mixed"], "notes": "Multilingual. Mixed speech quality must be evaluated separately."},
  {"id": "whisper-small-en-q5-1", "input_languages": ["en"], "notes": "English only."},
  {"id": "whisper-small-en-q8-0", "input_languages": ["en"], "notes": "English only."},
  {"id": "whisper-small-en", "input_languages": ["en"], "notes": "English only."},
  {"id": "whisper-tiny-q5-1", "input_languages": ["en", "he", "mixed"], "notes": "Multilingual. Mixed speech quality must be evaluated separately."},
  {"id": "whisper-tiny-q8-0", "input_languages": ["en", "he", "mixed"], "notes": "Multilingual. Mixed speech quality must be evaluated separately."},
  {"id": "whisper-tiny", "input_languages": ["en", "he", "mixed"], "notes": "Multilingual. Mixed speech quality must be evaluated separately."},
  {"id": "whisper-tiny-en-q5-1", "input_languages": ["en"], "notes": "English only."},
  {"id": "whisper-tiny-en-q8-0", "input_languages": ["en"], "notes": "English only."},
  {"id": "whisper-tiny-en", "input_languages": ["en"], "notes": "English only."},
  {"id": "ivrit-large-v3", "input_languages": ["he"], "notes": "Hebrew fine-tune. English and mixed speech are not enabled."},
  {"id": "ivrit-turbo", "input_languages": ["he"], "notes": "Hebrew fine-tune. English and mixed speech are not enabled."},
  {"id": "distil-large-v3-5", "input_languages": ["en"], "notes": "English-only distilled Whisper model."},
  {"id": "parakeet-tdt-0-6b-v3", "input_languages": ["en"], "notes": "English enabled. This build requires AVX2/FMA/F16C on Windows x64. Hebrew and mixed speech are not supported."}
])json";

}  // namespace

const std::vector<CatalogModel>& models() {
  static const std::vector<CatalogModel> list = [] {
    auto parsed = base::json::read<std::vector<CatalogModel>>(kDocument);
    if (!parsed) {
      // The document is part of the build; failing to read it is a build defect.
      std::fputs("validated curated artifact manifest\n", stderr);
      std::abort();
    }
    return std::move(*parsed);
  }();
  return list;
}

}  // namespace desktop_settings::catalog
