// The identity project this build signs in to, and where its four endpoints are. The project id,
// API key, client id and client secret are build settings; a build whose settings are still the
// placeholders has no configuration, and the account is then not configured. The endpoint bases are
// run-time configuration, read once by the program: https anywhere, plain http only on a loopback
// host (the tests' stand-ins). Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace account::google {

struct Config {
  std::string project_id;
  std::string api_key;
  std::string client_id;
  std::optional<std::string> client_secret;

  // The build's configuration, or nothing while it is a placeholder.
  static std::optional<Config> embedded();
  // Nothing when `config` is a placeholder: an API key holding "REPLACE", or a character other than
  // an ASCII letter or digit among the client id's first 45 (its 13th, the separator, excepted).
  static std::optional<Config> checked(Config config);
};

// Base URLs (scheme, host, optional port; no path) of the four endpoints.
struct Endpoints {
  std::string authorization = "https://accounts.google.com";
  std::string token = "https://oauth2.googleapis.com";
  std::string identity_toolkit = "https://identitytoolkit.googleapis.com";
  std::string secure_token = "https://securetoken.googleapis.com";
};

// `text` as an endpoint base (a trailing "/" dropped), or nothing unless it is an https URL or an
// http URL on a loopback host, without user, password, query, fragment or path.
std::optional<std::string> endpoint_base(std::string_view text);

// The issuers and the provider id, from the providers' documentation.
inline constexpr std::string_view kGoogleIssuerHost = "accounts.google.com";
inline constexpr std::string_view kGoogleIssuerUrl = "https://accounts.google.com";
inline constexpr std::string_view kSecureTokenIssuerPrefix = "https://securetoken.google.com/";
inline constexpr std::string_view kProviderId = "google.com";

}  // namespace account::google
