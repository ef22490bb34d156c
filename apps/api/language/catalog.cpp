/*
 * Builds the language catalogue and checks transcription options against it. catalog() parses the
 * embedded JSON, drops its local rows and adds rows made from the desktop model list. Both
 * validate_capabilities and presets_body go through it, so the pages and the check work from the
 * same data.
 */
#include "apps/api/language/catalog.h"
#include "apps/api/transcription/error.h"

#include <algorithm>

#include "apps/api/desktop_settings/catalog.h"
#include "apps/api/transcription/envelope.h"
#include "base/check.h"

namespace language {
namespace {

constexpr std::string_view kDocument =
#include "apps/api/language/catalog.json.inc"
    ;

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
  // The document is compiled in; a document that does not read is a build defect.
  PZ_CHECK(parsed.has_value(), "validated language catalog");
  Catalog out = std::move(*parsed);
  // The document's local rows must go before the others are added: a model in both sources would
  // appear twice, and the search in validate_capabilities would stop at the document's row.
  std::erase_if(out.models, [](const ModelCapabilities& row) {
    return row.selection.provider == transcription::ProviderId::local;
  });
  for (const auto& model : desktop_settings::catalog::models()) {
    // The empty braces are translation_targets, so a Translate option fails for these rows.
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
  // Provider and model must both match; the same model name under another provider is not
  // registered.
  auto row = std::find_if(cat.models.begin(), cat.models.end(),
                          [&](const ModelCapabilities& m) { return m.selection == options.selection; });
  if (row == cat.models.end())
    return std::unexpected(unsupported("The selected model has no registered language capabilities."));
  if (!contains(row->input_languages, options.input_language))
    return std::unexpected(
        unsupported("The selected model does not support this input language. ivrit-turbo supports Hebrew only."));
  // Only Translate names a target to look up; the other output choices pass here.
  if (const auto* translate = std::get_if<transcription::output_language::Translate>(&options.output_language)) {
    if (!contains(row->translation_targets, translate->language))
      return std::unexpected(unsupported(
          "Translation is explicitly selected but is not supported by this adapter. Select preserved spoken language."));
  }
  return {};
}

std::string presets_body() { return transcription::envelope_text(catalog()); }

}  // namespace language
