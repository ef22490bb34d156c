/*
 * Feeds Limits::from with variables out of a map, leaving the process environment alone, and
 * checks the defaults, the accepted spellings of a number, which error wins, and the UTF-8 check.
 * The table-driven test holds one expectation per row: the number that the matching member must
 * have, or nothing when the value must be refused.
 */
#include "apps/api/limits/limits.h"

#include <gtest/gtest.h>

#include <map>

namespace limits {
namespace {

Limits::Lookup env(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(Limits, DefaultsWhenNothingIsSet) {
  auto l = Limits::from(env({}));
  ASSERT_TRUE(l.has_value());
  EXPECT_EQ(*l, Limits{});
  EXPECT_EQ(l->storage_bytes, 21'474'836'480u);
  EXPECT_EQ(l->work_timeout, std::chrono::seconds(900));
}

TEST(Limits, ValueForms) {
  struct Case {
    std::string name;
    std::string value;
    std::optional<std::uint64_t> read;  // none: refused
  };
  // The rows probe the edges: one leading plus and leading zeros pass, while blanks, a second sign
  // and separators don't. 18446744073709551615 is 2^64 - 1 and fits; one more is refused, as is
  // 86401 for a timeout.
  const Case cases[] = {
      {"QUILLO_MAX_JOBS", "+7", 7},
      {"QUILLO_MAX_JOBS", "007", 7},
      {"QUILLO_MAX_JOBS", " 7", std::nullopt},
      {"QUILLO_MAX_JOBS", "7 ", std::nullopt},
      {"QUILLO_MAX_JOBS", "", std::nullopt},
      {"QUILLO_MAX_JOBS", "+", std::nullopt},
      {"QUILLO_MAX_JOBS", "++7", std::nullopt},
      {"QUILLO_MAX_JOBS", "-7", std::nullopt},
      {"QUILLO_MAX_JOBS", "7.0", std::nullopt},
      {"QUILLO_MAX_JOBS", "1_000", std::nullopt},
      {"QUILLO_MAX_JOBS", "0x10", std::nullopt},
      {"QUILLO_MAX_JOBS", "0", std::nullopt},
      {"QUILLO_MAX_JOBS", "\xff", std::nullopt},
      {"QUILLO_STORAGE_BYTES", "18446744073709551615", 18446744073709551615u},
      {"QUILLO_STORAGE_BYTES", "18446744073709551616", std::nullopt},
      {"QUILLO_STORAGE_BYTES", "99999999999999999999", std::nullopt},
      {"QUILLO_UPLOAD_IDLE_SECONDS", "86400", 86400},
      {"QUILLO_UPLOAD_IDLE_SECONDS", "86401", std::nullopt},
      {"QUILLO_UPLOAD_IDLE_SECONDS", "0", std::nullopt},
      {"QUILLO_WORK_TIMEOUT_SECONDS", "+1", 1},
  };
  for (const auto& c : cases) {
    auto l = Limits::from(env({{c.name, c.value}}));
    ASSERT_EQ(l.has_value(), c.read.has_value()) << c.name << "=" << c.value;
    if (!l) {
      EXPECT_EQ(l.error().code, transcription::ErrorCode::invalid_request);
      EXPECT_FALSE(l.error().retryable);
      // The two timeout variables share one message, which doesn't say which of them was bad.
      EXPECT_EQ(l.error().message, c.name.ends_with("_SECONDS")
                                       ? "Idle/work timeouts must be integers between 1 and 86400 seconds."
                                       : c.name + " must be a positive integer.");
      continue;
    }
    // A name not listed here is read from work_timeout, so a row for another variable needs its
    // own branch.
    std::uint64_t got = c.name == "QUILLO_MAX_JOBS"              ? l->max_jobs
                        : c.name == "QUILLO_STORAGE_BYTES"       ? l->storage_bytes
                        : c.name == "QUILLO_UPLOAD_IDLE_SECONDS" ? static_cast<std::uint64_t>(l->upload_idle.count())
                                                                 : static_cast<std::uint64_t>(l->work_timeout.count());
    EXPECT_EQ(got, *c.read) << c.name << "=" << c.value;
  }
}

// The winner follows the tables in Limits::from and not the order in the map: QUILLO_STORAGE_BYTES
// is the first row, and counts are read before timeouts.
TEST(Limits, FirstBadVariableInTableOrderWins) {
  auto l = Limits::from(env({{"QUILLO_WORK_TIMEOUT_SECONDS", "x"}, {"QUILLO_STORAGE_BYTES", "x"},
                             {"QUILLO_MAX_JOBS", "0"}}));
  ASSERT_FALSE(l.has_value());
  EXPECT_EQ(l.error().message, "QUILLO_STORAGE_BYTES must be a positive integer.");
  auto later = Limits::from(env({{"QUILLO_WORK_TIMEOUT_SECONDS", "x"}, {"QUILLO_DEVICE_WORK_CONCURRENCY", "0"}}));
  EXPECT_EQ(later.error().message, "QUILLO_DEVICE_WORK_CONCURRENCY must be a positive integer.");
}

TEST(Limits, Utf8Validation) {
  EXPECT_TRUE(valid_utf8("abc \xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"));
  // In order: a stray continuation byte, a cut sequence, an overlong 2F, the surrogate D800,
  // 110000 just above the last code point, and a three-byte form missing its end.
  for (std::string_view bad : {"\x80", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82"})
    EXPECT_FALSE(valid_utf8(bad)) << bad.size();
}

}  // namespace
}  // namespace limits
