#include "apps/desktop/pages/serve.h"

#include <strings.h>

#include <array>

#include <unicode/unistr.h>

#include "apps/desktop/pages/content_type.h"
#include "apps/desktop/pages/policy.h"
#include "base/log/log.h"
#include "base/percent.h"

namespace context {
namespace {

// The request's path below the origin, still percent-encoded.
std::string_view local_path(std::string_view address, std::string_view origin) {
  address = address.substr(0, address.find_first_of("?#"));
  if (!address.starts_with(origin)) return {};
  std::string_view rest = address.substr(origin.size());
  // "pellwick://localhost.example/x" starts with the origin's text but is another host.
  if (!rest.empty() && rest.front() != '/') return {};
  return rest;
}

std::string lossy_utf8(const std::string& bytes) {
  std::string out;
  icu::UnicodeString::fromUTF8(bytes).toUTF8String(out);
  return out;
}

Answer failure(std::string_view origin, std::string message) {
  Answer a;
  a.status = 500;
  a.headers = {{"Access-Control-Allow-Origin", std::string(origin)}, {"Content-Type", "text/plain"}};
  a.body = std::move(message);
  return a;
}

}  // namespace

std::optional<std::string_view> Answer::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (key.size() == name.size() && ::strncasecmp(key.data(), name.data(), name.size()) == 0) return value;
  return std::nullopt;
}

Answer serve(const assets::Table& table, std::string_view address, std::string_view origin) {
  std::string_view path = local_path(address, origin);
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string decoded = lossy_utf8(base::percent_decode(path));
  if (decoded.empty()) decoded = "index.html";
  else if (decoded.front() == '/') decoded.erase(0, 1);
  const std::string key = "/" + decoded;

  const std::array<std::string, 4> candidates{key, key + ".html", key + "/index.html", "/index.html"};
  for (const auto& candidate : candidates) {
    auto bytes = table.get(candidate);
    if (!bytes) {
      if (bytes.error().kind == assets::LookupError::Kind::absent) continue;
      // A damaged entry is a broken build: answering a fallback page would hide it.
      base::log::error(bytes.error().message);
      return failure(origin, bytes.error().message);
    }
    Answer a;
    a.headers.emplace_back("Access-Control-Allow-Origin", std::string(origin));
    a.headers.emplace_back("Content-Type", std::string(content_type(*bytes, key)));
    if (candidate.ends_with(".html"))
      a.headers.emplace_back("Content-Security-Policy", content_security_policy(table.script_sources()));
    a.body = std::move(*bytes);
    return a;
  }
  return failure(origin, "Asset not found: " + key);
}

}  // namespace context
