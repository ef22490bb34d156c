/*
 * Checks the whole answer made from an error: status, body text and the exact set of headers, with
 * the table covering how the retry delay is rounded and when it is left out.
 */
#include "apps/api/http/error_response.h"

#include <gtest/gtest.h>

#include <limits>

namespace http {
namespace {

using transcription::ApiError;
using transcription::ErrorCode;

TEST(ResponseError, StatusBodyAndRetryAfter) {
  struct Case {
    ApiError error;
    int status;
    std::string retry_after;  // empty: no header
  };
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // A retryable error without a delay gets 30 seconds. 1001 ms rounds up to 2, and the largest
  // value must not overflow on the way: a plain ms + 999 would wrap to 998 and give 0. The delay
  // of 5000 is ignored because that error is not retryable.
  const Case cases[] = {
      {{ErrorCode::rate_limited, "Request slots are full; retry later.", true, std::nullopt}, 429, "30"},
      {{ErrorCode::provider_timeout, "m", true, 0}, 503, "0"},
      {{ErrorCode::provider_failed, "m", true, 1}, 503, "1"},
      {{ErrorCode::provider_failed, "m", true, 1001}, 503, "2"},
      {{ErrorCode::provider_failed, "m", true, kMax}, 503, "18446744073709551"},
      {{ErrorCode::authentication_failed, "m", false, 5000}, 503, ""},
      {{ErrorCode::interrupted, "m", false, std::nullopt}, 400, ""},
      {{ErrorCode::not_implemented, "m", false, std::nullopt}, 501, ""},
  };
  for (const auto& c : cases) {
    auto r = response_error(c.error);
    EXPECT_EQ(r.status, c.status) << c.error.message;
    EXPECT_EQ(r.headers.get("retry-after"), c.retry_after) << c.error.retry_after_ms.value_or(0);
    EXPECT_EQ(r.headers.get("content-type"), "application/json");
    // get gives an empty text for a missing header too, so the count proves that none was set.
    EXPECT_EQ(r.headers.items().size(), c.retry_after.empty() ? 1u : 2u);
  }
  EXPECT_EQ(response_error(cases[0].error).body,
            R"({"api_version":"1","error":{"code":"rate_limited","message":"Request slots are full; retry later.","retryable":true}})");
}

TEST(ResponseError, InvalidIsA400WithoutRetryAfter) {
  auto r = invalid("Expected a version-one transcription request.");
  EXPECT_EQ(r.status, 400);
  EXPECT_FALSE(r.headers.has("retry-after"));
  EXPECT_EQ(r.body,
            R"({"api_version":"1","error":{"code":"invalid_request","message":"Expected a version-one transcription request.","retryable":false}})");
}

}  // namespace
}  // namespace http
