#include "apps/desktop/pages/assets.h"

#include "apps/desktop/assets/web_assets.h"
#include "apps/desktop/pages/origin.h"
#include "apps/desktop/pages/serve.h"

namespace shell::assets {

platform::shell::SchemeResponse serve(std::string_view address) {
  context::Answer answer = context::serve(::assets::web_assets(), address, context::kOrigin);
  return {answer.status, std::move(answer.headers), std::move(answer.body)};
}

}  // namespace shell::assets
