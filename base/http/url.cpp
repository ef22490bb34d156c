#include "base/http/url.h"

#include <curl/curl.h>

#include "base/http/internal/curl_global.h"

namespace base::http {
namespace {

std::optional<std::string> part(CURLU* parsed, CURLUPart which) {
  char* value = nullptr;
  std::optional<std::string> out;
  if (curl_url_get(parsed, which, &value, 0) == CURLUE_OK && value != nullptr) out = std::string(value);
  curl_free(value);
  return out;
}

}  // namespace

std::optional<Url> parse_url(std::string_view text) {
  if (!internal::curl_ready()) return std::nullopt;
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return std::nullopt;
  std::optional<Url> url;
  const std::string copy(text);
  // Without CURLU_NON_SUPPORT_SCHEME an unknown scheme is refused, and without a default scheme a
  // text without one is refused too.
  if (curl_url_set(parsed, CURLUPART_URL, copy.c_str(), 0) == CURLUE_OK) {
    auto scheme = part(parsed, CURLUPART_SCHEME);
    auto host = part(parsed, CURLUPART_HOST);
    if (scheme && host && !host->empty()) {
      url.emplace();
      url->scheme = *scheme;
      url->host = *host;
      url->port = part(parsed, CURLUPART_PORT).value_or("");
      url->user = part(parsed, CURLUPART_USER).value_or("");
      url->password = part(parsed, CURLUPART_PASSWORD);
      url->query = part(parsed, CURLUPART_QUERY);
      url->fragment = part(parsed, CURLUPART_FRAGMENT);
      url->path = part(parsed, CURLUPART_PATH).value_or("/");
    }
  }
  curl_url_cleanup(parsed);
  return url;
}

std::string Url::with_path(std::string_view new_path) const {
  std::string out = scheme + "://" + host;
  if (!port.empty()) out += ":" + port;
  out += new_path;
  return out;
}

bool is_loopback_host(std::string_view host) { return host == "127.0.0.1" || host == "localhost" || host == "[::1]"; }

}  // namespace base::http
