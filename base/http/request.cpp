#include "base/http/request.h"

#include <curl/curl.h>

#include <array>
#include <charconv>

#include "base/http/headers.h"
#include "base/http/internal/curl_global.h"
#include "fmt/format.h"

namespace base::http {

namespace {

std::optional<std::uint64_t> number(std::string_view text) {
  std::uint64_t value = 0;
  if (text.empty()) return std::nullopt;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<ContentRange> parse_content_range(std::string_view value) {
  constexpr std::string_view kUnit = "bytes ";
  if (!value.starts_with(kUnit)) return std::nullopt;
  value.remove_prefix(kUnit.size());
  auto dash = value.find('-');
  auto slash = value.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || dash > slash) return std::nullopt;
  auto first = number(value.substr(0, dash));
  auto last = number(value.substr(dash + 1, slash - dash - 1));
  if (!first || !last || *last < *first) return std::nullopt;
  ContentRange range{*first, *last, std::nullopt};
  auto total = value.substr(slash + 1);
  if (total != "*") {
    range.total = number(total);
    if (!range.total || *range.total <= *last) return std::nullopt;
  }
  return range;
}

bool is_sensitive(const Header& header, std::span<const std::string> extra) {
  static constexpr std::array<std::string_view, 5> kAlways = {"authorization", "proxy-authorization", "cookie",
                                                              "x-goog-api-key", "x-api-key"};
  if (header.sensitive) return true;
  for (auto name : kAlways)
    if (same_name(header.name, name)) return true;
  for (const auto& name : extra)
    if (same_name(header.name, name)) return true;
  return false;
}

std::string safe_url(std::string_view url) {
  constexpr std::string_view kMalformed = "<malformed URL>";
  if (!internal::curl_ready()) return std::string(kMalformed);
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return std::string(kMalformed);
  std::string text(url);
  std::string result(kMalformed);
  if (curl_url_set(parsed, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK) {
    auto part = [&](CURLUPart which) {
      char* value = nullptr;
      std::string out;
      if (curl_url_get(parsed, which, &value, 0) == CURLUE_OK && value != nullptr) out = value;
      curl_free(value);
      return out;
    };
    auto port = part(CURLUPART_PORT);
    result = fmt::format("{}://{}{}{}", part(CURLUPART_SCHEME), part(CURLUPART_HOST), port.empty() ? "" : ":" + port,
                         part(CURLUPART_PATH));
  }
  curl_url_cleanup(parsed);
  return result;
}

std::optional<std::string> with_path(std::string_view url, std::string_view path) {
  if (!internal::curl_ready()) return std::nullopt;
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return std::nullopt;
  const std::string text(url);
  const std::string new_path(path);
  std::optional<std::string> result;
  char* out = nullptr;
  if (curl_url_set(parsed, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK &&
      curl_url_set(parsed, CURLUPART_PATH, new_path.c_str(), 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_URL, &out, 0) == CURLUE_OK && out != nullptr)
    result = out;
  curl_free(out);
  curl_url_cleanup(parsed);
  return result;
}

std::string describe(const Request& request, std::span<const std::string> extra_sensitive) {
  std::string line = fmt::format("{} {}", request.method, safe_url(request.url));
  for (const auto& header : request.headers)
    line += fmt::format("; {}: {}", header.name, is_sensitive(header, extra_sensitive) ? "<hidden>" : header.value);
  if (request.body) line += fmt::format("; body {} bytes", request.body->size());
  return line;
}

}  // namespace base::http
