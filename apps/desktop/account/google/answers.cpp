/*
 * Reduces identity replies to checked values or an ErrorKind, trusting neither their shape nor
 * their size. A token's payload is first extracted as a JSON object, and its expiry is then
 * compared with the injected clock. The functions keep no state between calls.
 */
#include "apps/desktop/account/google/answers.h"

#include <chrono>

#include "apps/desktop/account/google/form.h"

namespace account::google {

// The error may be an object with a `message` or a bare string. Any other shape leaves the message
// empty, so the status alone decides.
ErrorKind refusal(int status, const base::json::Value& body) {
  std::string message;
  if (body.is_object()) {
    const auto error = body.find("error");
    if (error != body.end()) {
      if (error->is_object()) {
        const auto m = error->find("message");
        if (m != error->end() && m->is_string()) message = m->get<std::string>();
      } else if (error->is_string()) {
        message = error->get<std::string>();
      }
    }
  }
  // find_first_of stops at either character, not at the pair: "USER_DISABLED:x" and "USER_DISABLED
  // x" both give USER_DISABLED. With neither present, the whole message is the code.
  const std::string code = message.substr(0, message.find_first_of(": "));
  // Tested before the status, so a 503 that names USER_NOT_FOUND still asks for a new sign-in
  // instead of looking like an outage.
  if (code == "TOKEN_EXPIRED" || code == "USER_DISABLED" || code == "USER_NOT_FOUND" ||
      code == "INVALID_REFRESH_TOKEN")
    return ErrorKind::reauth_required;
  if (status >= 500 || status == 429) return ErrorKind::unavailable;
  return ErrorKind::provider_rejected;
}

std::optional<std::string> text(const base::json::Value& value, std::size_t max) {
  if (!value.is_string()) return std::nullopt;
  const auto& s = value.get_ref<const std::string&>();
  if (s.empty() || s.size() > max) return std::nullopt;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Where char is signed, bytes from 0x80 up would be negative and fail the next test, refusing
    // all non-ASCII text.
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7f) return std::nullopt;
    // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
    if (c == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9f) return std::nullopt;
  }
  return s;
}

std::expected<base::json::Value, ErrorKind> claims(std::string_view token) {
  const auto bad = std::unexpected(ErrorKind::invalid_response);
  if (token.empty() || token.size() > 32768) return bad;
  std::string_view parts[3];
  std::size_t count = 0;
  std::size_t start = 0;
  // Runs one step past the last character, so the end of the token closes the final part just as a
  // dot would.
  for (std::size_t i = 0; i <= token.size(); ++i) {
    if (i < token.size() && token[i] != '.') {
      const char c = token[i];
      if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
        return bad;
      continue;
    }
    // The count is tested before the store below, which keeps a fourth part from being written
    // past the array. i == start means an empty part.
    if (count == 3 || i == start) return bad;
    parts[count++] = token.substr(start, i - start);
    start = i + 1;
  }
  if (count != 3) return bad;
  const auto payload = base64url_decode(parts[1]);
  if (!payload) return bad;
  auto value = base::json::parse_value(*payload);
  if (!value || !value->is_object()) return bad;
  return std::move(*value);
}

std::uint64_t now_seconds(const base::Clock& clock) {
  const auto since = clock.system_now().time_since_epoch();
  // A negative count cast to unsigned would become a huge time and make every token look expired.
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

std::optional<std::uint64_t> unsigned_integer(const base::json::Value& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  // A non-negative integer may also be held as signed, so it is accepted here; a fraction such as
  // 1.0 matches neither test.
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return std::nullopt;
}

bool unexpired(const base::json::Value& claims, const base::Clock& clock) {
  const auto exp = claims.find("exp");
  if (exp == claims.end()) return false;
  const auto v = unsigned_integer(*exp);
  // A token whose `exp` equals the current second is already expired.
  return v && now_seconds(clock) < *v;
}

}  // namespace account::google
