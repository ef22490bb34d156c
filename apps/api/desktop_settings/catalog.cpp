#include "apps/api/desktop_settings/catalog.h"

#include <cstdlib>
#include <cstdio>

namespace desktop_settings::catalog {
namespace {

// The curated local speech models. Download sources and digests are added where models are fetched.
constexpr std::string_view kDocument =
#include "apps/api/desktop_settings/catalog.json.inc"
    ;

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
