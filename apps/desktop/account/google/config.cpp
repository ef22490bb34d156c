/*
 * Turns compiled-in settings into a sign-in configuration and vets endpoint addresses.
 * Config::embedded copies the settings into a Config and hands it to Config::checked, so a caller
 * gets either a configuration that passed the placeholder tests or nothing. endpoint_base works
 * separately, on text supplied at run time.
 */
#include "apps/desktop/account/google/config.h"

#include "apps/desktop/account/google/build_settings.h"
#include "base/http/url.h"

namespace account::google {
namespace {

bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

std::optional<Config> Config::checked(Config config) {
  if (config.api_key.find("REPLACE") != std::string::npos) return std::nullopt;
  // This length test must come before the loop, which indexes the first 45 characters without a
  // bound of its own.
  if (config.client_id.size() < 45) return std::nullopt;
  for (std::size_t i = 0; i < 45; ++i)
    if (i != 12 && !ascii_alnum(config.client_id[i])) return std::nullopt;
  return config;
}

std::optional<Config> Config::embedded() {
  Config c{std::string(settings::kProjectId), std::string(settings::kApiKey), std::string(settings::kClientId),
           std::nullopt};
  if (!settings::kClientSecret.empty()) c.client_secret = std::string(settings::kClientSecret);
  return checked(std::move(c));
}

std::optional<std::string> endpoint_base(std::string_view text) {
  std::string base(text);
  if (!base.empty() && base.back() == '/') base.pop_back();
  auto url = base::http::parse_url(base);
  if (!url || !url->user.empty() || url->password || url->query || url->fragment || url->path != "/")
    return std::nullopt;
  if (url->scheme == "https") return base;
  if (url->scheme == "http" && base::http::is_loopback_host(url->host)) return base;
  return std::nullopt;
}

}  // namespace account::google
