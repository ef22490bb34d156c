/*
 * Pins what status_error returns for an HTTP status, a Retry-After value and, for 429, the body
 * that was read. The tests pass literal inputs and a fixed time, then compare the code, the retry
 * flag, the wording and the wait in milliseconds, so no network or clock is involved. A change to
 * the user-visible wording fails here too, because messages are compared as whole strings.
 */
#include "apps/api/providers/cloud/errors.h"

#include <gtest/gtest.h>

#include <string>

namespace providers::cloud {
namespace {

using transcription::ErrorCode;

constexpr std::uint64_t kNow = 1'700'000'000'000;  // 2023-11-14T22:13:20Z

// The same header value, "120", goes with each status, so a row shows both the mapping and whether
// the wait of 120 s, 120,000 ms, is kept or dropped.
TEST(StatusError, MapsEachStatusWithItsRetryRule) {
  struct Case {
    int status;
    ErrorCode code;
    bool retryable;
    const char* message;
  };
  // 503, 302 and 600 share one code and one message and differ in the retry flag: 503 may be
  // retried, while a redirect or a number past the 5xx range may not.
  const Case cases[] = {
      {400, ErrorCode::invalid_request, false, "Provider rejected the audio or transcription settings."},
      {413, ErrorCode::invalid_request, false, "Provider rejected the audio or transcription settings."},
      {401, ErrorCode::authentication_failed, false, "Provider rejected the server credential or its permissions."},
      {403, ErrorCode::authentication_failed, false, "Provider rejected the server credential or its permissions."},
      {404, ErrorCode::unsupported_capability, false, "Selected provider/model is not supported by this cloud adapter."},
      {408, ErrorCode::provider_timeout, true, "Cloud transcription timed out. Retry the saved recording."},
      {504, ErrorCode::provider_timeout, true, "Cloud transcription timed out. Retry the saved recording."},
      {429, ErrorCode::rate_limited, true, "Provider rate limit reached. Retry later."},
      {503, ErrorCode::provider_failed, true, "Cloud provider request failed."},
      {302, ErrorCode::provider_failed, false, "Cloud provider request failed."},
      {600, ErrorCode::provider_failed, false, "Cloud provider request failed."},
  };
  for (const auto& c : cases) {
    auto e = status_error(c.status, "120", std::nullopt, kNow);
    EXPECT_EQ(e.code, c.code) << c.status;
    EXPECT_EQ(e.retryable, c.retryable) << c.status;
    EXPECT_EQ(e.message, c.message) << c.status;
    // Only a retryable answer carries the wait it asked for.
    EXPECT_EQ(e.retry_after_ms, c.retryable ? std::optional<std::uint64_t>(120'000) : std::nullopt) << c.status;
  }
}

// A quota name counts when it is a string inside the "error" object, as its type, its code or the
// reason of a nested entry. With "error" itself a plain string, the same word leaves the answer an
// ordinary, retryable rate limit.
TEST(StatusError, A429NamingAQuotaIsNotRetriedAndOthersStayRateLimits) {
  const std::string quota = "Provider quota is exhausted. Check its billing or daily allowance before retrying saved audio.";
  struct Case {
    std::optional<std::string> body;
    bool quota;
  };
  const Case cases[] = {
      {R"({"error":{"type":"insufficient_quota"}})", true},
      {R"({"error":{"code":"quota_exceeded"}})", true},
      {R"({"error":{"errors":[{"reason":"dailyLimitExceeded"}]}})", true},
      {R"({"error":{"code":429,"type":"billing_hard_limit_reached"}})", true},
      {R"({"error":{"code":"rate_limit_exceeded"}})", false},
      {R"({"error":"insufficient_quota"})", false},
      {"not json", false},
      {std::nullopt, false},  // larger than the 16,384 bytes read
  };
  for (const auto& c : cases) {
    std::optional<std::string_view> body;
    // The view borrows the string held in cases, which outlives the call; a row without a body
    // stays nullopt rather than becoming an empty text.
    if (c.body) body = *c.body;
    auto e = status_error(429, "5", body, kNow);
    EXPECT_EQ(e.code, ErrorCode::rate_limited);
    EXPECT_EQ(e.retryable, !c.quota) << c.body.value_or("<none>");
    EXPECT_EQ(e.message == quota, c.quota);
    EXPECT_EQ(e.retry_after_ms.has_value(), !c.quota);
  }
}

// The digits before the control byte are not salvaged: "12" followed by 0x01 gives no delay at
// all, not 12,000 ms.
TEST(StatusError, AHeaderWithControlBytesIsIgnored) {
  EXPECT_FALSE(status_error(503, "12\x01", std::nullopt, kNow).retry_after_ms.has_value());
}

}  // namespace
}  // namespace providers::cloud
