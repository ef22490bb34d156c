// What a client asks to be transcribed and how, and the stored default settings.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <variant>

#include "apps/api/transcription/vocabulary.h"
#include "base/json/codec.h"
#include "base/uuid.h"

namespace transcription {

// The order matches Enum<ProviderId>::names below; a provider added to one list has to take the
// same place in the other.
enum class ProviderId : std::uint8_t { openai, gemini, grok, local, openrouter };
enum class InputLanguage : std::uint8_t { en, he, mixed };
// Kept apart from InputLanguage because it has no mixed value. Fields of this type, the target of
// a translation and the interface language, thus refuse "mixed" as soon as the text is read.
enum class TextLanguage : std::uint8_t { en, he };

// Reading checks only the shape: an empty model string is accepted, so code that needs a model
// name cannot rely on the read for it.
struct ModelSelection {
  ProviderId provider = ProviderId::openai;
  std::string model;
  friend bool operator==(const ModelSelection&, const ModelSelection&) = default;
};

namespace output_language {
struct Preserve {
  friend bool operator==(const Preserve&, const Preserve&) = default;
};
struct Translate {
  // The default serves objects built in code. Text that says translate without a language is
  // refused and does not fall back to English.
  TextLanguage language = TextLanguage::en;
  friend bool operator==(const Translate&, const Translate&) = default;
};
}  // namespace output_language

// A separate struct, so that Tagged can be specialised for it without affecting other uses of the
// same std::variant. By default it holds Preserve, the first alternative.
struct OutputLanguage : std::variant<output_language::Preserve, output_language::Translate> {
  using variant::variant;
};

namespace cleanup_policy {
struct Off {
  friend bool operator==(const Off&, const Off&) = default;
};
struct Enabled {
  ModelSelection selection;
  friend bool operator==(const Enabled&, const Enabled&) = default;
};
}  // namespace cleanup_policy

// Off comes first, so options built without a choice have no cleanup. Putting Enabled first would
// turn it on by default, with an empty model.
struct CleanupPolicy : std::variant<cleanup_policy::Off, cleanup_policy::Enabled> {
  using variant::variant;
};

// The defaults of these members do not make them optional in JSON: text without vocabulary, for
// example, is refused.
struct TranscriptionOptions {
  ModelSelection selection;
  InputLanguage input_language = InputLanguage::en;
  OutputLanguage output_language;
  Vocabulary vocabulary;
  CleanupPolicy cleanup;
  friend bool operator==(const TranscriptionOptions&, const TranscriptionOptions&) = default;
};

struct TranscriptionRequest {
  base::Uuid recording_id;
  base::Uuid idempotency_key;
  TranscriptionOptions options;
  // The one field that a request may leave out. Absent and null both read as empty, and an empty
  // value is left out again on writing.
  std::optional<base::Uuid> retry_of_job_id;
  friend bool operator==(const TranscriptionRequest&, const TranscriptionRequest&) = default;
};

struct Settings {
  TextLanguage ui_language = TextLanguage::en;
  TranscriptionOptions transcription;
  friend bool operator==(const Settings&, const Settings&) = default;
};

}  // namespace transcription

namespace base::json {
template <>
struct Enum<transcription::ProviderId> {
  static constexpr std::array<std::string_view, 5> names = {"openai", "gemini", "grok", "local", "openrouter"};
};
// The first two names equal those of TextLanguage, but the types stay distinct, so a value has to
// be converted explicitly to pass from one to the other.
template <>
struct Enum<transcription::InputLanguage> {
  static constexpr std::array<std::string_view, 3> names = {"en", "he", "mixed"};
};
template <>
struct Enum<transcription::TextLanguage> {
  static constexpr std::array<std::string_view, 2> names = {"en", "he"};
};
template <>
struct Record<transcription::ModelSelection> {
  using T = transcription::ModelSelection;
  static constexpr std::string_view name = "ModelSelection";
  static constexpr auto fields = std::make_tuple(field("provider", &T::provider), field("model", &T::model));
};
template <>
struct Record<transcription::output_language::Preserve> {
  static constexpr std::string_view name = "Preserve";
  static constexpr auto fields = std::make_tuple();
};
template <>
struct Record<transcription::output_language::Translate> {
  using T = transcription::output_language::Translate;
  static constexpr std::string_view name = "Translate";
  static constexpr auto fields = std::make_tuple(field("language", &T::language));
};
// The position of a name selects the alternative of Variant, so "translate" at index 1 gives
// Translate. Because positions are also accepted in stored results, reordering the alternatives
// would change the meaning of such files: "mode":1 reads as translate today.
template <>
struct Tagged<transcription::OutputLanguage> {
  using Variant = std::variant<transcription::output_language::Preserve, transcription::output_language::Translate>;
  static constexpr std::string_view tag = "mode";
  static constexpr std::string_view name = "OutputLanguage";
  static constexpr std::array<std::string_view, 2> names = {"preserve", "translate"};
  // Inside a stored job's result the tag may also be the variant's position.
  static constexpr bool integer_tag_when_held = true;
};
template <>
struct Record<transcription::cleanup_policy::Off> {
  static constexpr std::string_view name = "Off";
  static constexpr auto fields = std::make_tuple();
};
template <>
struct Record<transcription::cleanup_policy::Enabled> {
  using T = transcription::cleanup_policy::Enabled;
  static constexpr std::string_view name = "Enabled";
  static constexpr auto fields = std::make_tuple(field("selection", &T::selection));
};
// Has no integer_tag_when_held, unlike OutputLanguage. The tag shares its object with the fields
// of the chosen alternative, so {"mode":"off"} with a selection beside it is refused for an
// unknown field.
template <>
struct Tagged<transcription::CleanupPolicy> {
  using Variant = std::variant<transcription::cleanup_policy::Off, transcription::cleanup_policy::Enabled>;
  static constexpr std::string_view tag = "mode";
  static constexpr std::string_view name = "CleanupPolicy";
  static constexpr std::array<std::string_view, 2> names = {"off", "enabled"};
};
template <>
struct Record<transcription::TranscriptionOptions> {
  using T = transcription::TranscriptionOptions;
  static constexpr std::string_view name = "TranscriptionOptions";
  // This is the order in which the options are written, and the order of the five values when they
  // are read from an array.
  static constexpr auto fields =
      std::make_tuple(field("selection", &T::selection), field("input_language", &T::input_language),
                      field("output_language", &T::output_language), field("vocabulary", &T::vocabulary),
                      field("cleanup", &T::cleanup));
};
template <>
struct Record<transcription::TranscriptionRequest> {
  using T = transcription::TranscriptionRequest;
  // The name appears in error messages, as in "expected struct TranscriptionRequest with 4
  // elements", so renaming it changes what a refused read reports.
  static constexpr std::string_view name = "TranscriptionRequest";
  // kMayOmitInArray lets the array form stop after options, so three values are enough. The field
  // has to stay last: only a trailing value can be left out without shifting the others.
  static constexpr auto fields =
      std::make_tuple(field("recording_id", &T::recording_id), field("idempotency_key", &T::idempotency_key),
                      field("options", &T::options), field("retry_of_job_id", &T::retry_of_job_id, kMayOmitInArray));
};
template <>
struct Record<transcription::Settings> {
  using T = transcription::Settings;
  static constexpr std::string_view name = "Settings";
  // The options are nested under the key transcription and not merged into the settings, so errors
  // inside them carry that key in their path.
  static constexpr auto fields =
      std::make_tuple(field("ui_language", &T::ui_language), field("transcription", &T::transcription));
};
}  // namespace base::json

// Compiled once, in records.cpp.
BASE_JSON_EXTERN_CODEC(transcription::TranscriptionRequest);
BASE_JSON_EXTERN_CODEC(transcription::TranscriptionOptions);
