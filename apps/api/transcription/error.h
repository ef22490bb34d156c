// The one failure record of the local API service: a code that fixes the HTTP status, a sentence
// for the user, whether the same request may succeed later, and an optional wait.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/json/codec.h"

namespace transcription {

// The order is significant: the status table is indexed by it.
enum class ErrorCode : std::uint8_t {
  not_implemented,
  provider_unavailable,
  invalid_request,
  recording_not_found,
  audio_not_saved,
  idempotency_conflict,
  authentication_failed,
  rate_limited,
  provider_timeout,
  provider_failed,
  invalid_provider_response,
  storage_failed,
  unsupported_capability,
  interrupted,
};

struct ApiError {
  ErrorCode code = ErrorCode::not_implemented;
  std::string message;
  bool retryable = false;
  std::optional<std::uint64_t> retry_after_ms;

  friend bool operator==(const ApiError&, const ApiError&) = default;
};

// What every fallible operation of the service returns.
template <class T>
using Result = std::expected<T, ApiError>;

// Whether the same request may succeed later; spelled out so a call site says which it makes.
enum class Retry : bool { no, yes };

// An error with the given code, message and retryable flag, and no wait. Cannot fail.
ApiError failure(ErrorCode code, std::string message, Retry retry);
// The HTTP status answered for an error of this code.
int http_status(ErrorCode code);

// The `retry-after` header value in whole seconds: none when not retryable; otherwise
// ceil(retry_after_ms / 1000) with the addition saturating, or 30 without a wait.
std::optional<std::uint64_t> retry_after_seconds(const ApiError& error);

}  // namespace transcription

template <>
struct base::json::Enum<transcription::ErrorCode> {
  static constexpr std::array<std::string_view, 14> names = {
      "not_implemented",       "provider_unavailable", "invalid_request",  "recording_not_found",
      "audio_not_saved",       "idempotency_conflict", "authentication_failed", "rate_limited",
      "provider_timeout",      "provider_failed",      "invalid_provider_response", "storage_failed",
      "unsupported_capability", "interrupted"};
};

template <>
struct base::json::Record<transcription::ApiError> {
  using T = transcription::ApiError;
  static constexpr std::string_view name = "ApiError";
  static constexpr auto fields =
      std::make_tuple(field("code", &T::code), field("message", &T::message), field("retryable", &T::retryable),
                      field("retry_after_ms", &T::retry_after_ms, kMayOmitInArray));
};
