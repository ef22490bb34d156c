#include "base/http/retry_after.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <ctime>

namespace base::http {

constexpr std::uint64_t kMaxSafeInteger = 9'007'199'254'740'991;

namespace {

std::optional<int> month_of(std::string_view m) {
  constexpr std::array<std::string_view, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int i = 0; i < 12; ++i)
    if (months[static_cast<std::size_t>(i)] == m) return i;
  return std::nullopt;
}

std::optional<int> digits(std::string_view s, std::size_t count) {
  if (s.size() != count) return std::nullopt;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

// "HH:MM:SS" into the time fields.
bool clock_time(std::string_view s, std::tm& tm) {
  if (s.size() != 8 || s[2] != ':' || s[5] != ':') return false;
  auto h = digits(s.substr(0, 2), 2), m = digits(s.substr(3, 2), 2), sec = digits(s.substr(6, 2), 2);
  if (!h || !m || !sec || *h > 23 || *m > 59 || *sec > 60) return false;
  tm.tm_hour = *h;
  tm.tm_min = *m;
  tm.tm_sec = *sec;
  return true;
}

// The day of the week named, as std::tm counts it (0 is Sunday).
std::optional<int> weekday(std::string_view s, bool long_form) {
  constexpr std::array<std::string_view, 7> shorts = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  constexpr std::array<std::string_view, 7> longs = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                     "Thursday", "Friday", "Saturday"};
  for (std::size_t i = 0; i < 7; ++i)
    if ((long_form ? longs[i] : shorts[i]) == s) return static_cast<int>(i);
  return std::nullopt;
}

int year_of(std::uint64_t unix_ms) {
  const auto seconds = static_cast<std::time_t>(unix_ms / 1000);
  std::tm tm{};
  ::gmtime_r(&seconds, &tm);
  return tm.tm_year + 1900;
}

// Seconds since the epoch of an HTTP date: IMF-fixdate "Sun, 06 Nov 1994 08:49:37 GMT", the
// obsolete RFC 850 form "Sunday, 06-Nov-94 08:49:37 GMT" and asctime "Sun Nov  6 08:49:37 1994".
// A date that does not exist (31 Feb) or whose weekday is not its own is no date.
std::optional<std::int64_t> http_date(std::string_view v, std::uint64_t now_ms) {
  std::tm tm{};
  std::optional<int> named_day;
  if (v.size() == 29 && v.substr(3, 2) == ", " && v[7] == ' ' && v[11] == ' ' && v[16] == ' ' &&
      v.substr(25) == " GMT") {
    auto day = digits(v.substr(5, 2), 2);
    auto month = month_of(v.substr(8, 3));
    auto year = digits(v.substr(12, 4), 4);
    named_day = weekday(v.substr(0, 3), false);
    if (!named_day || !day || !month || !year || !clock_time(v.substr(17, 8), tm)) return std::nullopt;
    tm.tm_mday = *day;
    tm.tm_mon = *month;
    tm.tm_year = *year - 1900;
  } else if (auto comma = v.find(", "); comma != std::string_view::npos && v.size() == comma + 24 &&
                                        v.substr(comma + 4, 1) == "-" && v.substr(comma + 8, 1) == "-" &&
                                        v[comma + 11] == ' ' && v.substr(comma + 20) == " GMT") {
    auto day = digits(v.substr(comma + 2, 2), 2);
    auto month = month_of(v.substr(comma + 5, 3));
    auto year = digits(v.substr(comma + 9, 2), 2);
    named_day = weekday(v.substr(0, comma), true);
    if (!named_day || !day || !month || !year || !clock_time(v.substr(comma + 12, 8), tm)) return std::nullopt;
    tm.tm_mday = *day;
    tm.tm_mon = *month;
    // Two-digit years (RFC 9110): the year of this century with those digits, unless that is more
    // than 50 years ahead, which means the century before.
    const int current = year_of(now_ms);
    int full = current - current % 100 + *year;
    if (full - current > 50) full -= 100;
    tm.tm_year = full - 1900;
  } else if (v.size() == 24 && v[3] == ' ' && v[7] == ' ' && v[10] == ' ' && v[19] == ' ') {
    auto month = month_of(v.substr(4, 3));
    auto day_text = v.substr(8, 2);
    std::optional<int> day = day_text[0] == ' ' ? digits(day_text.substr(1), 1) : digits(day_text, 2);
    auto year = digits(v.substr(20, 4), 4);
    named_day = weekday(v.substr(0, 3), false);
    if (!named_day || !month || !day || !year || !clock_time(v.substr(11, 8), tm)) return std::nullopt;
    tm.tm_mday = *day;
    tm.tm_mon = *month;
    tm.tm_year = *year - 1900;
  } else {
    return std::nullopt;
  }
  if (tm.tm_mday < 1 || tm.tm_mday > 31) return std::nullopt;
  // The calendar day alone, read back: a day the month does not have comes back as another one.
  std::tm date{};
  date.tm_mday = tm.tm_mday;
  date.tm_mon = tm.tm_mon;
  date.tm_year = tm.tm_year;
  const std::time_t midnight = ::timegm(&date);
  if (date.tm_mday != tm.tm_mday || date.tm_mon != tm.tm_mon || date.tm_year != tm.tm_year) return std::nullopt;
  std::tm back{};
  if (!::gmtime_r(&midnight, &back) || back.tm_wday != *named_day) return std::nullopt;
  return static_cast<std::int64_t>(::timegm(&tm));
}

}  // namespace

std::optional<std::uint64_t> retry_after(std::string_view value, std::uint64_t now_ms) {
  std::optional<std::uint64_t> delay;
  std::string_view trimmed = value;
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!trimmed.empty() && space(trimmed.front())) trimmed.remove_prefix(1);
  while (!trimmed.empty() && space(trimmed.back())) trimmed.remove_suffix(1);
  std::string_view number = trimmed;
  if (!number.empty() && number.front() == '+') number.remove_prefix(1);
  std::uint64_t seconds = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), seconds);
  if (!number.empty() && ec == std::errc() && end == number.data() + number.size()) {
    delay = seconds > UINT64_MAX / 1000 ? UINT64_MAX : seconds * 1000;
  } else if (auto date = http_date(value, now_ms)) {
    const auto at_ms = *date < 0 ? 0 : static_cast<std::uint64_t>(*date) * 1000;
    delay = at_ms > now_ms ? at_ms - now_ms : 0;
  }
  if (!delay) return std::nullopt;
  const std::uint64_t cap = now_ms >= kMaxSafeInteger ? 0 : kMaxSafeInteger - now_ms;
  return std::min(*delay, cap);
}

}  // namespace base::http
