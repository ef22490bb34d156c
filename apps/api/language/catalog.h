// Which spoken languages each speech model accepts, and the language presets of the pages. Built
// anew on each call from a compiled-in document and the local model catalogue.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "apps/api/transcription/error.h"
#include "apps/api/transcription/job.h"
#include "apps/api/transcription/request.h"
#include "base/json/codec.h"

namespace language {

struct Preset {
  transcription::InputLanguage id = transcription::InputLanguage::en;
  std::string label;
  transcription::InputLanguage input_language = transcription::InputLanguage::en;
  transcription::OutputLanguage output_language;
  std::string task;
  std::vector<transcription::TextLanguage> language_hints;
  std::string description;
};

struct ModelCapabilities {
  transcription::ModelSelection selection;
  std::vector<transcription::InputLanguage> input_languages;
  std::vector<transcription::TextLanguage> translation_targets;
  transcription::ExecutionLocation execution_location = transcription::ExecutionLocation::cloud;
  std::string language_control;
};

struct Catalog {
  std::vector<Preset> presets;
  std::vector<ModelCapabilities> models;
};

// The presets and the cloud rows of the document, followed by one row per local catalogue model.
Catalog catalog();

// Checks options against the catalogue: a registered model, a supported input language, and a
// translation target it offers. Fails with "unsupported_capability", not retryable.
std::expected<void, transcription::ApiError> validate_capabilities(const transcription::TranscriptionOptions& options);

// The body of GET /api/v1/language-presets: the catalogue in a version-one envelope.
std::string presets_body();

}  // namespace language

namespace base::json {
template <>
struct Record<language::Preset> {
  using T = language::Preset;
  static constexpr std::string_view name = "Preset";
  static constexpr bool skip_unknown = true;
  static constexpr auto fields =
      std::make_tuple(field("id", &T::id), field("label", &T::label), field("input_language", &T::input_language),
                      field("output_language", &T::output_language), field("task", &T::task),
                      field("language_hints", &T::language_hints), field("description", &T::description));
};
template <>
struct Record<language::ModelCapabilities> {
  using T = language::ModelCapabilities;
  static constexpr std::string_view name = "ModelCapabilities";
  static constexpr bool skip_unknown = true;
  static constexpr auto fields =
      std::make_tuple(field("selection", &T::selection), field("input_languages", &T::input_languages),
                      field("translation_targets", &T::translation_targets),
                      field("execution_location", &T::execution_location),
                      field("language_control", &T::language_control));
};
template <>
struct Record<language::Catalog> {
  using T = language::Catalog;
  static constexpr std::string_view name = "Catalog";
  static constexpr bool skip_unknown = true;
  static constexpr auto fields = std::make_tuple(field("presets", &T::presets), field("models", &T::models));
};
}  // namespace base::json
