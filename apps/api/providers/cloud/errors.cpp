#include "apps/api/providers/cloud/errors.h"

#include <array>
#include <charconv>
#include <ctime>

#include "base/json/document.h"

namespace providers::cloud {

using transcription::ErrorCode;
using transcription::Retry;

ApiError missing_credential() {
  return error(ErrorCode::provider_unavailable, "Configure a valid server-side provider API key.", Retry::no);
}
ApiError missing_client() {
  return error(ErrorCode::provider_unavailable, "Cloud HTTP client could not initialize.", Retry::no);
}
ApiError storage_error() { return error(ErrorCode::storage_failed, "Saved audio could not be read.", Retry::yes); }
ApiError invalid_response() {
  return error(ErrorCode::invalid_provider_response,
               "Provider returned an incomplete or malformed transcription response.", Retry::yes);
}
ApiError unsupported_model() {
  return error(ErrorCode::unsupported_capability, "Selected provider/model is not supported by this cloud adapter.",
               Retry::no);
}
ApiError unsupported_format() {
  return error(ErrorCode::unsupported_capability,
               "Audio MIME type is unsupported by this adapter. Export a supported audio container.", Retry::no);
}
ApiError size_error() {
  return error(ErrorCode::unsupported_capability,
               "Audio is empty or exceeds the provider request-size limit. Saved audio is retained; use a smaller "
               "decodable file or another provider.",
               Retry::no);
}
ApiError error(ErrorCode code, std::string message, Retry retry) {
  return transcription::failure(code, std::move(message), retry);
}

ApiError transport_error(Transport failure) {
  if (failure == Transport::timed_out)
    return error(ErrorCode::provider_timeout, "Cloud transcription timed out. Retry the saved recording.", Retry::yes);
  return error(ErrorCode::provider_failed, "Could not complete the cloud provider request.", Retry::yes);
}

namespace {

constexpr std::uint64_t kMaxSafeInteger = 9'007'199'254'740'991;

bool quota_code(std::string_view code) {
  constexpr std::array<std::string_view, 5> codes = {"insufficient_quota", "quota_exceeded",
                                                     "billing_hard_limit_reached", "daily_limit_exceeded",
                                                     "dailyLimitExceeded"};
  for (auto c : codes)
    if (c == code) return true;
  return false;
}

bool names_quota(std::string_view body) {
  auto value = base::json::parse_value(body);
  if (!value) return false;
  for (const char* pointer : {"/error/code", "/error/type", "/error/errors/0/reason"}) {
    // A pointer into an array index that is no number, or a missing member, simply does not match.
    try {
      const auto ptr = base::json::Value::json_pointer(pointer);
      if (!value->contains(ptr)) continue;
      const auto& found = value->at(ptr);
      if (found.is_string() && quota_code(found.get_ref<const std::string&>())) return true;
    } catch (const std::exception&) {
      continue;
    }
  }
  return false;
}

bool visible_ascii(std::string_view text) {
  for (char c : text)
    if (!(c == '\t' || (c >= 0x20 && c <= 0x7E))) return false;
  return true;
}

}  // namespace

ApiError status_error(int status, std::optional<std::string_view> retry_after_header,
                      std::optional<std::string_view> body_429, std::uint64_t now_ms) {
  ApiError e;
  switch (status) {
    case 400:
    case 413:
    case 415:
    case 422:
      e = error(ErrorCode::invalid_request, "Provider rejected the audio or transcription settings.", Retry::no);
      break;
    case 401:
    case 403:
      e = error(ErrorCode::authentication_failed, "Provider rejected the server credential or its permissions.",
                Retry::no);
      break;
    case 404:
      e = unsupported_model();
      break;
    case 408:
    case 504:
      e = transport_error(Transport::timed_out);
      break;
    case 429:
      e = body_429 && names_quota(*body_429)
              ? error(ErrorCode::rate_limited,
                      "Provider quota is exhausted. Check its billing or daily allowance before retrying saved audio.",
                      Retry::no)
              : error(ErrorCode::rate_limited, "Provider rate limit reached. Retry later.", Retry::yes);
      break;
    default:
      e = error(ErrorCode::provider_failed, "Cloud provider request failed.",
                status >= 500 && status <= 599 ? Retry::yes : Retry::no);
  }
  if (e.retryable && retry_after_header && visible_ascii(*retry_after_header))
    e.retry_after_ms = retry_after(*retry_after_header, now_ms);
  return e;
}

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

bool weekday(std::string_view s, bool long_form) {
  constexpr std::array<std::string_view, 7> shorts = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  constexpr std::array<std::string_view, 7> longs = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                     "Friday", "Saturday", "Sunday"};
  for (std::size_t i = 0; i < 7; ++i)
    if ((long_form ? longs[i] : shorts[i]) == s) return true;
  return false;
}

// Seconds since the epoch of an HTTP date: IMF-fixdate "Sun, 06 Nov 1994 08:49:37 GMT", the
// obsolete RFC 850 form "Sunday, 06-Nov-94 08:49:37 GMT" and asctime "Sun Nov  6 08:49:37 1994".
std::optional<std::int64_t> http_date(std::string_view v) {
  std::tm tm{};
  if (v.size() == 29 && v.substr(3, 2) == ", " && v[7] == ' ' && v[11] == ' ' && v[16] == ' ' &&
      v.substr(25) == " GMT") {
    auto day = digits(v.substr(5, 2), 2);
    auto month = month_of(v.substr(8, 3));
    auto year = digits(v.substr(12, 4), 4);
    if (!weekday(v.substr(0, 3), false) || !day || !month || !year || !clock_time(v.substr(17, 8), tm))
      return std::nullopt;
    tm.tm_mday = *day;
    tm.tm_mon = *month;
    tm.tm_year = *year - 1900;
  } else if (auto comma = v.find(", "); comma != std::string_view::npos && v.size() == comma + 24 &&
                                        v.substr(comma + 4, 1) == "-" && v.substr(comma + 8, 1) == "-" &&
                                        v[comma + 11] == ' ' && v.substr(comma + 20) == " GMT") {
    auto day = digits(v.substr(comma + 2, 2), 2);
    auto month = month_of(v.substr(comma + 5, 3));
    auto year = digits(v.substr(comma + 9, 2), 2);
    if (!weekday(v.substr(0, comma), true) || !day || !month || !year || !clock_time(v.substr(comma + 12, 8), tm))
      return std::nullopt;
    tm.tm_mday = *day;
    tm.tm_mon = *month;
    // Two-digit years: RFC 9110 reads one more than 50 years ahead as the past century; with
    // today's dates that is 70 and later as 19xx.
    tm.tm_year = *year >= 70 ? *year : *year + 100;
  } else if (v.size() == 24 && v[3] == ' ' && v[7] == ' ' && v[10] == ' ' && v[19] == ' ') {
    auto month = month_of(v.substr(4, 3));
    auto day_text = v.substr(8, 2);
    std::optional<int> day = day_text[0] == ' ' ? digits(day_text.substr(1), 1) : digits(day_text, 2);
    auto year = digits(v.substr(20, 4), 4);
    if (!weekday(v.substr(0, 3), false) || !month || !day || !year || !clock_time(v.substr(11, 8), tm))
      return std::nullopt;
    tm.tm_mday = *day;
    tm.tm_mon = *month;
    tm.tm_year = *year - 1900;
  } else {
    return std::nullopt;
  }
  if (tm.tm_mday < 1 || tm.tm_mday > 31) return std::nullopt;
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
  } else if (auto date = http_date(value)) {
    const auto at_ms = *date < 0 ? 0 : static_cast<std::uint64_t>(*date) * 1000;
    delay = at_ms > now_ms ? at_ms - now_ms : 0;
  }
  if (!delay) return std::nullopt;
  const std::uint64_t cap = now_ms >= kMaxSafeInteger ? 0 : kMaxSafeInteger - now_ms;
  return std::min(*delay, cap);
}

}  // namespace providers::cloud
