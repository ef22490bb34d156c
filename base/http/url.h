// A parsed absolute URL with the parts callers judge one by one (scheme, host, credentials, query,
// fragment, path), on libcurl's own parser so a URL is read here exactly as the client will send
// it. Pure computation; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace base::http {

struct Url {
  std::string scheme;  // lower case, as the parser normalises it
  std::string host;    // an IPv6 host keeps its brackets
  std::string port;    // empty when the URL names none
  std::string user;
  std::optional<std::string> password;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
  std::string path;  // "/" when the URL has none

  // The URL with `path` in place of its own, its query and fragment dropped.
  std::string with_path(std::string_view path) const;
};

// Nothing when `text` is not an absolute URL with a scheme and host.
std::optional<Url> parse_url(std::string_view text);

// Whether `host` (as Url::host gives it) is exactly 127.0.0.1, localhost or [::1].
bool is_loopback_host(std::string_view host);

}  // namespace base::http
