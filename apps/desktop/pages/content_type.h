// The content type of an embedded asset: recognised from its leading bytes where they carry a known
// signature (PNG, WebP, MP4, WOFF, WOFF2, an HTML document), else from the requested path's
// extension; an unknown kind is answered as HTML. Pure; any thread.
#pragma once

#include <string_view>

namespace context {

std::string_view content_type(std::string_view bytes, std::string_view requested_path);

}  // namespace context
