/*
 * Turns two JSON documents embedded in the program into the model list, the runtime's descriptions
 * of it, and a map of test evidence by model id. The readers take any text; the accessors feed
 * them the embedded documents and keep each result in a function-local static. The descriptions
 * are derived from the model list, so asking for them first also parses that list.
 */
#include "apps/api/desktop_settings/catalog.h"

#include "base/check.h"

namespace desktop_settings::catalog {
namespace {

constexpr std::string_view kModels =
#include "apps/api/desktop_settings/catalog.json.inc"
    ;
constexpr std::string_view kEvidence =
#include "apps/api/desktop_settings/evidence.json.inc"
    ;

}  // namespace

std::expected<std::vector<CatalogModel>, base::json::Error> read_models(std::string_view document) {
  return base::json::read<std::vector<CatalogModel>>(document);
}

std::expected<Evidence, base::json::Error> read_evidence(std::string_view document) {
  static constexpr std::string_view kTopLevel[] = {""};
  return base::json::read<Evidence>(document, {.last_wins_at = kTopLevel});
}

local_stt::catalog::ModelSpec spec_of(const CatalogModel& model) {
  // The runtime gets a single language, taken from `startup_language`; `input_languages` does not
  // reach it.
  return {.id = model.id,
          .display_name = model.display_name,
          .file_name = model.file_name,
          .source_url = model.source_url,
          .source_name = model.source_name,
          .sha256 = model.sha256,
          .license = model.license,
          .notes = model.notes,
          .language = model.startup_language,
          .bytes = model.bytes};
}

const std::vector<CatalogModel>& models() {
  static const std::vector<CatalogModel> list = [] {
    auto parsed = read_models(kModels);
    // The documents are part of the build: failing to read one is a build defect, not a user's error.
    PZ_CHECK(parsed.has_value(), "validated curated artifact manifest");
    return std::move(*parsed);
  }();
  return list;
}

const std::vector<local_stt::catalog::ModelSpec>& model_specs() {
  static const std::vector<local_stt::catalog::ModelSpec> list = [] {
    std::vector<local_stt::catalog::ModelSpec> out;
    // Building this list may start the build of `models()`. Nothing there calls back here, so the
    // two initialisations cannot wait on each other.
    out.reserve(models().size());
    for (const auto& model : models()) out.push_back(spec_of(model));
    return out;
  }();
  return list;
}

const ModelEvidence* evidence(std::string_view model_id, std::string_view sha256) {
  static const Evidence map = [] {
    auto parsed = read_evidence(kEvidence);
    PZ_CHECK(parsed.has_value(), "validated model smoke evidence");
    return std::move(*parsed);
  }();
  auto it = map.find(model_id);
  // A known id with a different digest gives null, just like an unknown id; callers cannot tell
  // the two apart.
  if (it == map.end() || it->second.model_sha256 != sha256) return nullptr;
  return &it->second;
}

}  // namespace desktop_settings::catalog
