/*
 * Turns named variables into a Limits record. Limits::from starts with the defaults and walks two
 * tables of name and member pointer, counts before timeouts, overwriting a member for each
 * variable that is set. The text goes through valid_utf8 and then parse_count, and the first value
 * that fails ends the read with an error, so a half-filled record isn't returned.
 */
#include "apps/api/limits/limits.h"
#include "apps/api/transcription/error.h"

#include <cstdlib>


namespace limits {
namespace {

struct Count {
  const char* name;
  std::uint64_t Limits::*member;
};

// Row order decides which error is reported when several values are bad.
constexpr Count kCounts[] = {
    {"QUILLO_STORAGE_BYTES", &Limits::storage_bytes},
    {"QUILLO_DEVICE_STORAGE_BYTES", &Limits::device_storage_bytes},
    {"QUILLO_MAX_STORAGE_ENTRIES", &Limits::max_storage_entries},
    {"QUILLO_UPLOAD_CONCURRENCY", &Limits::upload_concurrency},
    {"QUILLO_DEVICE_UPLOAD_CONCURRENCY", &Limits::device_upload_concurrency},
    {"QUILLO_MAX_PENDING_JOBS", &Limits::max_pending_jobs},
    {"QUILLO_DEVICE_MAX_PENDING_JOBS", &Limits::device_max_pending_jobs},
    {"QUILLO_MAX_JOBS", &Limits::max_jobs},
    {"QUILLO_WORK_CONCURRENCY", &Limits::work_concurrency},
    {"QUILLO_DEVICE_WORK_CONCURRENCY", &Limits::device_work_concurrency},
};

struct Timeout {
  const char* name;
  std::chrono::seconds Limits::*member;
};

constexpr Timeout kTimeouts[] = {
    {"QUILLO_UPLOAD_IDLE_SECONDS", &Limits::upload_idle},
    {"QUILLO_WORK_TIMEOUT_SECONDS", &Limits::work_timeout},
};

transcription::ApiError refused(std::string message) {
  return transcription::failure(transcription::ErrorCode::invalid_request, std::move(message), transcription::Retry::no);
}

}  // namespace

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t extra;
    std::uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, cp = c & 0x07;
    } else {
      return false;
    }
    // Refuses a sequence cut short by the end of the text before the loop reads past it: for a
    // lone C3 at the end, i + 1 equals the size.
    if (i + extra >= s.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms, surrogates and values above 10FFFF: C0 AF decodes to 2F, below the
    // 80 that two bytes must reach.
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

std::optional<std::uint64_t> parse_count(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so the value can't wrap: with 1844674407370955161 read so far, a
    // next digit 5 gives UINT64_MAX and passes, while 6 is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::expected<Limits, transcription::ApiError> Limits::from(const Lookup& lookup) {
  Limits out;
  // The outer optional is empty when the variable is unset, the inner one when its text is
  // malformed, so the loops can skip the first and refuse the second.
  auto read = [&](const char* name) -> std::optional<std::optional<std::uint64_t>> {
    auto text = lookup(name);
    if (!text) return std::nullopt;  // not set
    if (!valid_utf8(*text)) return std::optional<std::uint64_t>{};
    return parse_count(*text);
  };
  for (const auto& c : kCounts) {
    auto value = read(c.name);
    if (!value) continue;
    if (!*value || **value == 0) return std::unexpected(refused(std::string(c.name) + " must be a positive integer."));
    out.*(c.member) = **value;
  }
  for (const auto& t : kTimeouts) {
    auto value = read(t.name);
    if (!value) continue;
    if (!*value || **value == 0 || **value > 86'400)
      return std::unexpected(refused("Idle/work timeouts must be integers between 1 and 86400 seconds."));
    // The range check keeps the value within 86,400, so the cast to a signed type can't change it.
    out.*(t.member) = std::chrono::seconds(static_cast<std::int64_t>(**value));
  }
  return out;
}


}  // namespace limits
