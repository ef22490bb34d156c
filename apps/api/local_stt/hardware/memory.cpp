/*
 * Scans the report line by line for the key, then checks and scales its value to bytes. The first
 * line with the key decides: a malformed value there gives nothing, and later lines are not tried.
 */
#include "apps/api/local_stt/hardware/memory.h"

#include <charconv>

namespace local_stt::hardware::memory {
namespace {

constexpr std::string_view kBlank = " \t\r";

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kBlank) - first + 1);
}

}  // namespace

std::optional<std::uint64_t> figure(std::string_view report, std::string_view key) {
  while (!report.empty()) {
    const auto end = report.find('\n');
    const auto line = report.substr(0, end);
    report = end == std::string_view::npos ? std::string_view{} : report.substr(end + 1);
    // The colon must follow the key directly, so "MemTotalX:" does not pass for "MemTotal".
    if (!(line.size() > key.size() && line.starts_with(key) && line[key.size()] == ':')) continue;

    auto value = trim(line.substr(key.size() + 1));
    std::uint64_t scale = 1;
    if (value.ends_with("kB")) {
      scale = 1024;
      value = trim(value.substr(0, value.size() - 2));
    }
    // from_chars does not accept a plus sign, so one is removed first; a second one fails the
    // digit check.
    if (value.starts_with('+')) value.remove_prefix(1);
    if (value.empty() || value.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    std::uint64_t number = 0;
    const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (ec != std::errc{} || ptr != value.data() + value.size()) return std::nullopt;  // past 64 bits
    std::uint64_t bytes = 0;
    // 2^54 kB passes the parse but makes 2^64 bytes, one more than fits.
    if (__builtin_mul_overflow(number, scale, &bytes)) return std::nullopt;
    return bytes;
  }
  return std::nullopt;
}

}  // namespace local_stt::hardware::memory
