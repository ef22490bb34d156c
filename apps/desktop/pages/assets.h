// The embedded pages, served under the shell's scheme from the asset table compiled into the
// program. Pure; any thread.
#pragma once

#include <string_view>

#include "platform/shell/window_shell.h"

namespace shell::assets {

// The answer for one request address ("pellwick://localhost/index.html", ...): the page with its
// content type and, for HTML, the content-security policy; 500 when nothing serves the path.
platform::shell::SchemeResponse serve(std::string_view address);

}  // namespace shell::assets
