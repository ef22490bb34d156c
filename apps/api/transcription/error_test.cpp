/*
 * Pins down the error record's outward behaviour: the HTTP status, the wait in seconds, the JSON
 * written and the JSON accepted. The first two are tables run against the functions directly. The
 * reading test turns both outcomes into one string, so that accepted and refused texts fit in the
 * same table. Messages and key order are compared literally, so a change to either shows up here.
 */
#include "apps/api/transcription/error.h"

#include <gtest/gtest.h>

#include "apps/api/transcription/envelope.h"

namespace transcription {
namespace {

using base::json::read;
using base::json::to_text;

TEST(ApiError, StatusOfEveryCode) {
  // Pairs codes with statuses by name, so a shifted entry in the positional status table is
  // caught. The loop visits just these pairs; a new code needs its own row.
  const std::pair<ErrorCode, int> table[] = {
      {ErrorCode::not_implemented, 501},       {ErrorCode::provider_unavailable, 503},
      {ErrorCode::invalid_request, 400},       {ErrorCode::recording_not_found, 404},
      {ErrorCode::audio_not_saved, 409},       {ErrorCode::idempotency_conflict, 409},
      {ErrorCode::authentication_failed, 503}, {ErrorCode::rate_limited, 429},
      {ErrorCode::provider_timeout, 503},      {ErrorCode::provider_failed, 503},
      {ErrorCode::invalid_provider_response, 503}, {ErrorCode::storage_failed, 503},
      {ErrorCode::unsupported_capability, 422}, {ErrorCode::interrupted, 400},
  };
  for (auto [code, status] : table) EXPECT_EQ(http_status(code), status) << base::json::enum_text(code);
}

TEST(ApiError, RetryAfterSeconds) {
  struct Case {
    bool retryable;
    std::optional<std::uint64_t> ms;
    std::optional<std::uint64_t> seconds;
  };
  // Zero and absent waits differ: 0 ms gives 0 seconds, no wait gives 30. 1000 ms stays at 1 while
  // 1001 ms rounds up to 2. A wait on an error that is not retryable is ignored, and the largest
  // value must saturate instead of wrapping to a tiny one.
  const Case cases[] = {
      {true, std::nullopt, 30}, {true, 0, 0},      {true, 1, 1},        {true, 1000, 1},
      {true, 1001, 2},          {true, 2500, 3},   {false, 5000, std::nullopt},
      {false, std::nullopt, std::nullopt},
      {true, UINT64_MAX, UINT64_MAX / 1000},
  };
  for (const auto& c : cases) {
    ApiError e{ErrorCode::rate_limited, "m", c.retryable, c.ms};
    EXPECT_EQ(retry_after_seconds(e), c.seconds) << c.retryable << " " << c.ms.value_or(0);
  }
}

TEST(ApiError, WritesCompactlyAndAsASortedValue) {
  auto e = transcription::failure(ErrorCode::rate_limited, "Request slots are full; retry later.", transcription::Retry::yes);
  EXPECT_EQ(error_envelope_text(e),
            R"({"api_version":"1","error":{"code":"rate_limited","message":"Request slots are full; retry later.","retryable":true}})");
  // failure leaves the wait empty, and the text above accordingly has no retry_after_ms key; once
  // set, it is written last, in field order.
  e.retry_after_ms = 5;
  EXPECT_EQ(to_text(e), R"({"code":"rate_limited","message":"Request slots are full; retry later.","retryable":true,"retry_after_ms":5})");
  // Going through a value sorts the keys by their bytes instead: retry_after_ms comes before
  // retryable because '_' sorts before 'a'.
  EXPECT_EQ(base::json::dump(base::json::to_value(e)),
            R"({"code":"rate_limited","message":"Request slots are full; retry later.","retry_after_ms":5,"retryable":true})");
}

TEST(ApiError, ReadingRules) {
  struct Case {
    std::string text;
    std::string result;  // compact text, or "! path: message" when the read must fail
  };
  // A null wait reads as absent and disappears when written back. The array form may leave out the
  // last element, the wait, but the object form must have retryable. Names match by exact case,
  // and "true" in quotes is not a boolean.
  const Case cases[] = {
      {R"({"code":"storage_failed","message":"m","retryable":true,"retry_after_ms":null})",
       R"({"code":"storage_failed","message":"m","retryable":true})"},
      {R"({"retryable":false,"message":"m","code":{"rate_limited":null}})",
       R"({"code":"rate_limited","message":"m","retryable":false})"},
      {R"(["storage_failed","m",true])", R"({"code":"storage_failed","message":"m","retryable":true})"},
      {R"(["storage_failed","m",true,7])", R"({"code":"storage_failed","message":"m","retryable":true,"retry_after_ms":7})"},
      {R"({"code":"Rate_limited","message":"m","retryable":true})", "! code: unknown variant `Rate_limited`"},
      {R"({"code":"rate_limited","message":"m","retryable":true,"extra":1})",
       "! extra: unknown field `extra`, expected one of `code`, `message`, `retryable`, `retry_after_ms`"},
      {R"({"code":"rate_limited","message":"m","retryable":"true"})",
       "! retryable: invalid type: string \"true\", expected a boolean"},
      {R"({"code":"rate_limited","message":"m","retryable":true,"retry_after_ms":-1})",
       "! retry_after_ms: invalid value: integer `-1`, expected u64"},
      {R"({"code":"rate_limited","message":"m","retryable":true,"retry_after_ms":1.5})",
       "! retry_after_ms: invalid type: floating point `1.5`, expected u64"},
      {R"({"code":"rate_limited","message":"m"})", "! missing field `retryable`"},
      {R"({"code":"rate_limited","code":"rate_limited","message":"m","retryable":true})", "! duplicate field `code`"},
  };
  for (const auto& c : cases) {
    auto e = read<ApiError>(c.text);
    // An empty path is left out with its colon, so a missing top-level field reads "! missing
    // field `retryable`".
    auto got = e ? to_text(*e) : "! " + (e.error().path.empty() ? "" : e.error().path + ": ") + e.error().message;
    // Enumeration refusals are compared up to their list of the expected names.
    EXPECT_EQ(got.substr(0, c.result.size()), c.result) << c.text;
    // The prefix comparison alone would let extra text at the end of an accepted record pass, so
    // these are compared again in full.
    if (e) {
      EXPECT_EQ(got, c.result) << c.text;
    }
  }
}

}  // namespace
}  // namespace transcription
