#include "apps/desktop/pages/identity.h"

#include <string_view>

#include "base/json/codec.h"

namespace base::json {
template <>
struct Record<context::Identity> {
  using T = context::Identity;
  static constexpr std::string_view name = "Identity";
  static constexpr auto fields =
      std::make_tuple(field("product_name", &T::product_name), field("executable_name", &T::executable_name),
                      field("version", &T::version), field("application_id", &T::application_id),
                      field("package_name", &T::package_name), field("support_mail", &T::support_mail));
};
}  // namespace base::json

namespace context {
namespace {

constexpr std::string_view kDocument =
#include "apps/desktop/pages/identity.json.inc"
    ;

}  // namespace

std::expected<Identity, std::string> identity() {
  auto read = base::json::read<Identity>(kDocument);
  if (!read) return std::unexpected("identity.json: " + read.error().describe());
  return std::move(*read);
}

}  // namespace context
