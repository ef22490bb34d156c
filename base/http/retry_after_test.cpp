#include "base/http/retry_after.h"

#include <gtest/gtest.h>

namespace base::http {
namespace {

constexpr std::uint64_t kNow = 1'700'000'000'000;  // 2023-11-14T22:13:20Z

TEST(RetryAfter, SecondsDatesAndWhatIsNeither) {
  struct Case {
    const char* value;
    std::optional<std::uint64_t> delay;
  };
  const Case cases[] = {
      {"120", 120'000},
      {" +7 ", 7'000},
      {"0", 0},
      {"-5", std::nullopt},
      {"+", std::nullopt},
      {"", std::nullopt},
      {"soon", std::nullopt},
      {"99999999999999999999", std::nullopt},                 // too large for 64 bits: not a number
      {"Tue, 14 Nov 2023 22:14:20 GMT", 60'000},              // one minute ahead
      {"Tuesday, 14-Nov-23 22:14:20 GMT", 60'000},            // the RFC 850 form
      {"Tue Nov 14 22:14:20 2023", 60'000},                   // asctime
      {"Sat Nov  4 22:13:20 2023", 0},                        // in the past
      {"Tue, 14 Nov 2023 22:14:20 UTC", std::nullopt},
      {"Tue, 31 Foo 2023 22:14:20 GMT", std::nullopt},
      // Two-digit years: up to 50 years ahead of now they are this century, beyond that the last.
      {"Saturday, 01-Feb-70 00:00:00 GMT", 1'458'438'400'000},
      {"Sunday, 06-Nov-94 08:49:37 GMT", 0},
      // A day the month does not have, and a weekday that is not the date's, are no dates.
      {"Thu, 31 Feb 2030 00:00:00 GMT", std::nullopt},
      {"Sun, 03 Mar 2030 00:00:00 GMT", 198'726'400'000},
      {"Thu, 29 Feb 2024 00:00:00 GMT", 9'164'800'000},
      {"Fri, 29 Feb 2030 00:00:00 GMT", std::nullopt},
      {"Mon, 14 Nov 2023 22:14:20 GMT", std::nullopt},
      {"Monday, 14-Nov-23 22:14:20 GMT", std::nullopt},
      {"Wed Nov 14 22:14:20 2023", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(retry_after(c.value, kNow), c.delay) << c.value;
  // The wait is capped so that now + wait stays a safe JSON integer.
  EXPECT_EQ(retry_after("18446744073709551", kNow), 9'007'199'254'740'991 - kNow);
}

}  // namespace
}  // namespace base::http
