// The catalogue of local speech models compiled into the program, parsed once per process.
#pragma once

#include <string>
#include <vector>

#include "apps/api/transcription/request.h"
#include "base/json/codec.h"

namespace desktop_settings::catalog {

// One downloadable local speech model: what the language catalogue needs of it.
struct CatalogModel {
  std::string id;
  std::vector<transcription::InputLanguage> input_languages;
  std::string notes;
};

// Every model, in document order; the same list on every call. Thread-safe.
const std::vector<CatalogModel>& models();

}  // namespace desktop_settings::catalog

template <>
struct base::json::Record<desktop_settings::catalog::CatalogModel> {
  using T = desktop_settings::catalog::CatalogModel;
  static constexpr std::string_view name = "CatalogModel";
  static constexpr bool skip_unknown = true;
  static constexpr auto fields = std::make_tuple(field("id", &T::id), field("input_languages", &T::input_languages),
                                                 field("notes", &T::notes));
};
