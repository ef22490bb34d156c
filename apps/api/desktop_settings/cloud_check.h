// The cloud key test: one authenticated request that changes nothing at the provider (its model
// list, or its key description), classified as accepted, rejected or unreachable. The key travels
// only in a header the HTTP client keeps out of logs and error texts. Blocks for at most 20
// seconds; any thread.
#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "apps/api/transcription/request.h"
#include "base/json/codec.h"

namespace desktop_settings::cloud_check {

enum class CheckOutcome { accepted, rejected, unreachable };

// The cloud services' base URLs as configured, each when set and not empty:
// QUILLO_OPENAI_BASE_URL, QUILLO_GEMINI_BASE_URL and QUILLO_XAI_BASE_URL (the speech providers'
// settings) and QUILLO_OPENROUTER_BASE_URL. Readers keep their own defaults.
struct BaseUrls {
  std::optional<std::string> openai;
  std::optional<std::string> gemini;
  std::optional<std::string> grok;
  std::optional<std::string> openrouter;

  static BaseUrls read(const std::function<std::optional<std::string>(const char*)>& env);
};

// The base URL of each cloud service, without a trailing slash.
struct Endpoints {
  std::string openai;
  std::string gemini;
  std::string grok;
  std::string openrouter;

  // The services' public bases.
  static Endpoints defaults();
  // The defaults, each replaced by its configured base.
  static Endpoints with(const BaseUrls& configured);
  // The base of a cloud provider; empty for `local`.
  std::string of(transcription::ProviderId provider) const;
};

// 2xx accepted; 401 and 403 rejected; any other status, and any transport failure, unreachable.
CheckOutcome run(transcription::ProviderId provider, const std::string& key, const std::string& base,
                 std::stop_token stop = {});

}  // namespace desktop_settings::cloud_check

template <>
struct base::json::Enum<desktop_settings::cloud_check::CheckOutcome> {
  static constexpr std::array<std::string_view, 3> names = {"accepted", "rejected", "unreachable"};
};
