// The local speech models a user may download and run, and the smoke tests recorded for each:
// two documents compiled into the program, each parsed once per process at first use and never
// changed afterwards. The lists are built once even when several threads ask at the same time,
// then read without locks from any thread. A compiled-in document that does not parse is a build
// defect and stops the process.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/api/local_stt/catalog/model.h"
#include "apps/api/transcription/request.h"
#include "base/json/codec.h"

namespace desktop_settings::catalog {

// One downloadable model, fields in the order of its JSON form. `family`, `precision`,
// `revision`, `attribution`, `runtime`, `backends` and `qualification` only describe the model.
struct CatalogModel {
  std::string id;
  std::string family;
  std::string display_name;
  std::string precision;
  std::string file_name;
  std::string source_name;  // owner/repository on the model host
  std::string revision;     // the pinned repository revision
  std::string source_url;
  std::uint64_t bytes = 0;
  std::string sha256;
  std::string license;
  std::optional<std::string> attribution;  // left out of the JSON form when absent
  std::string notes;
  std::vector<transcription::InputLanguage> input_languages;
  std::string startup_language;  // "auto", "en" or "he"
  std::string runtime;           // "whisper_cpp" or "nemo_cpp"
  std::vector<std::string> backends;
  std::string qualification;
};

struct SmokeTest {
  std::string sample;
  transcription::InputLanguage language = transcription::InputLanguage::en;
  std::string backend;
  std::uint64_t elapsed_ms = 0;
  std::uint64_t word_errors = 0;
  std::uint64_t reference_words = 0;
  std::string receipt_sha256;
};

struct ModelEvidence {
  std::string model_sha256;  // the weights file that was tested
  std::string host;
  std::string date;
  std::string scope;
  std::vector<SmokeTest> tests;
};

using Evidence = std::map<std::string, ModelEvidence, std::less<>>;

// Every model in document order; the same list on every call.
const std::vector<CatalogModel>& models();
// The same models as the runtime's descriptions, in the same order.
const std::vector<local_stt::catalog::ModelSpec>& model_specs();
// The model's evidence when it was recorded for exactly this weights digest; nothing otherwise,
// so evidence of another build of a model's file is never shown. Lives as long as the process.
const ModelEvidence* evidence(std::string_view model_id, std::string_view sha256);

// The readers of the two documents: keys in any order, keys a record does not know ignored, a key
// given twice or missing refused. A model id given twice in the evidence keeps the later entry.
std::expected<std::vector<CatalogModel>, base::json::Error> read_models(std::string_view document);
std::expected<Evidence, base::json::Error> read_evidence(std::string_view document);
// The runtime's description of a catalogue model.
local_stt::catalog::ModelSpec spec_of(const CatalogModel& model);

}  // namespace desktop_settings::catalog

template <>
struct base::json::Record<desktop_settings::catalog::CatalogModel> {
  using T = desktop_settings::catalog::CatalogModel;
  static constexpr std::string_view name = "CatalogModel";
  static constexpr bool skip_unknown = true;
  static constexpr auto fields = std::make_tuple(
      field("id", &T::id), field("family", &T::family), field("display_name", &T::display_name),
      field("precision", &T::precision), field("file_name", &T::file_name), field("source_name", &T::source_name),
      field("revision", &T::revision), field("source_url", &T::source_url), field("bytes", &T::bytes),
      field("sha256", &T::sha256), field("license", &T::license), field("attribution", &T::attribution),
      field("notes", &T::notes), field("input_languages", &T::input_languages),
      field("startup_language", &T::startup_language), field("runtime", &T::runtime),
      field("backends", &T::backends), field("qualification", &T::qualification));
};

template <>
struct base::json::Record<desktop_settings::catalog::SmokeTest> {
  using T = desktop_settings::catalog::SmokeTest;
  static constexpr std::string_view name = "SmokeTest";
  static constexpr bool skip_unknown = true;
  static constexpr auto fields =
      std::make_tuple(field("sample", &T::sample), field("language", &T::language), field("backend", &T::backend),
                      field("elapsed_ms", &T::elapsed_ms), field("word_errors", &T::word_errors),
                      field("reference_words", &T::reference_words), field("receipt_sha256", &T::receipt_sha256));
};

template <>
struct base::json::Record<desktop_settings::catalog::ModelEvidence> {
  using T = desktop_settings::catalog::ModelEvidence;
  static constexpr std::string_view name = "ModelEvidence";
  static constexpr bool skip_unknown = true;
  static constexpr auto fields =
      std::make_tuple(field("model_sha256", &T::model_sha256), field("host", &T::host), field("date", &T::date),
                      field("scope", &T::scope), field("tests", &T::tests));
};
