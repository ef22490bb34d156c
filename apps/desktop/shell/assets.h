// The embedded pages, served by path under the shell's scheme. Until the page bundle is compiled
// in, a small page stands in for each of the three windows; swapping in the real asset table is
// the one line in assets.cpp. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/shell/window_shell.h"

namespace shell::assets {

// The answer for one request path ("/index.html", "/", ...): the page with its content type and,
// for HTML, the content-security policy; 404 for anything else.
platform::shell::SchemeResponse serve(std::string_view path);

}  // namespace shell::assets
