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
      {"Tue Nov  4 22:13:20 2023", 0},                        // in the past
      {"Tue, 14 Nov 2023 22:14:20 UTC", std::nullopt},
      {"Tue, 31 Foo 2023 22:14:20 GMT", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(retry_after(c.value, kNow), c.delay) << c.value;
  // The wait is capped so that now + wait stays a safe JSON integer.
  EXPECT_EQ(retry_after("18446744073709551", kNow), 9'007'199'254'740'991 - kNow);
}

}  // namespace
}  // namespace base::http
