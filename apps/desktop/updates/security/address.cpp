#include "apps/desktop/updates/security/address.h"

#include <curl/curl.h>

#include <memory>
#include <optional>

#include "apps/desktop/updates/security/build_settings.h"

namespace update_security {
namespace {

struct UrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// One part of a parsed address; nothing when the address has no such part.
std::optional<std::string> part(CURLU* url, CURLUPart which) {
  char* value = nullptr;
  if (curl_url_get(url, which, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Whether the path could name something outside its folder once a server decodes it: an encoded
// dot, slash or backslash, a backslash, or a byte that is not visible ASCII.
bool ambiguous_path(std::string_view path) {
  for (std::size_t i = 0; i < path.size(); ++i) {
    const auto c = static_cast<unsigned char>(path[i]);
    if (c <= 0x20 || c >= 0x7f || c == '\\') return true;
    if (c == '%' && i + 2 < path.size()) {
      const auto code = lower(std::string(path.substr(i + 1, 2)));
      if (code == "2e" || code == "2f" || code == "5c") return true;
    }
  }
  return false;
}

}  // namespace

Result<Address> allowed_url(std::string_view address) {
  std::unique_ptr<CURLU, UrlFree> url(curl_url());
  if (!url) return std::unexpected(invalid());
  // Any scheme is parsed, so that plain http or another scheme is refused as unapproved rather
  // than as no address at all.
  if (curl_url_set(url.get(), CURLUPART_URL, std::string(address).c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::unexpected(invalid());
  auto scheme = part(url.get(), CURLUPART_SCHEME);
  auto host = part(url.get(), CURLUPART_HOST);
  auto port = part(url.get(), CURLUPART_PORT);
  auto path = part(url.get(), CURLUPART_PATH);
  auto text = part(url.get(), CURLUPART_URL);
  if (!scheme || !host || !path || !text) return std::unexpected(invalid());
  const bool approved = lower(*scheme) == "https" && lower(*host) == settings::kUpdateHost &&
                        (!port || *port == "443") && !part(url.get(), CURLUPART_USER) &&
                        !part(url.get(), CURLUPART_PASSWORD) && !part(url.get(), CURLUPART_OPTIONS) &&
                        !part(url.get(), CURLUPART_QUERY) && !part(url.get(), CURLUPART_FRAGMENT) &&
                        path->size() >= 8 && path->starts_with("/quillo/") && !ambiguous_path(address) &&
                        !ambiguous_path(*path);
  if (!approved) return std::unexpected(std::string(kNotApproved));
  return Address{std::move(*text), std::move(*path)};
}

Result<Address> channel_url(std::string_view channel_template, std::string_view platform) {
  if (platform != "darwin-aarch64" && platform != "windows-x86_64" && platform != "linux-x86_64")
    return std::unexpected(std::string(kNoAutomaticUpdates));
  constexpr std::string_view kSlot = "{{platform}}";
  std::string address;
  for (std::size_t at = 0;;) {
    auto next = channel_template.find(kSlot, at);
    address.append(channel_template.substr(at, next - at));
    if (next == std::string_view::npos) break;
    address.append(platform);
    at = next + kSlot.size();
  }
  return allowed_url(address);
}

}  // namespace update_security
