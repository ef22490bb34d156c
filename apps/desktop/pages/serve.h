// Serving the embedded pages: the answer of the window shell's handler for the local app origin,
// as a plain function from a request address to a response, so it is tested without a web view.
// Every window's requests come here; the main window's web-resource hook may replace the answer
// afterwards for "/api/" and "/native/" paths. Decompresses on every call (nothing is cached) and
// blocks for nothing else; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apps/desktop/assets/table.h"

namespace context {

struct Answer {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first header of that name (compared without regard to case), or none.
  std::optional<std::string_view> header(std::string_view name) const;
};

// The address is cut at its first "?" or "#" and stripped of `origin` (any other origin serves as
// the empty path); one trailing "/" goes, the rest is percent-decoded (bytes that are not UTF-8
// become U+FFFD) and looked up as "/<path>", then "/<path>.html", "/<path>/index.html" and
// "/index.html". HTML answers carry the content-security policy with the table's script hash
// sources. When nothing is found, or an entry is damaged, the answer is 500 with a plain text.
Answer serve(const assets::Table& table, std::string_view address, std::string_view origin);

}  // namespace context
