/*
 * Maps error codes to HTTP statuses and turns waits in milliseconds into whole seconds, rounding
 * up.
 */
#include "apps/api/transcription/error.h"

#include <limits>

namespace transcription {

int http_status(ErrorCode code) {
  // Indexed by enumerator value: rate_limited is 7 and gives 429.
  static constexpr std::array<int, 14> kStatus = {501, 503, 400, 404, 409, 409, 503,
                                                  429, 503, 503, 503, 503, 422, 400};
  return kStatus[static_cast<std::size_t>(code)];
}

std::optional<std::uint64_t> retry_after_seconds(const ApiError& error) {
  if (!error.retryable) return std::nullopt;
  if (!error.retry_after_ms) return 30;
  std::uint64_t ms = *error.retry_after_ms;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // Adding 999 rounds up: 2500 becomes 3499, then 3. The guard keeps the sum from wrapping.
  std::uint64_t padded = ms > kMax - 999 ? kMax : ms + 999;
  return padded / 1000;
}

ApiError failure(ErrorCode code, std::string message, Retry retry) {
  return ApiError{code, std::move(message), retry == Retry::yes, std::nullopt};
}

}  // namespace transcription
