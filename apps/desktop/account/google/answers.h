// What every identity answer goes through: the error mapping of refused requests, the bounded text
// reader, the token payload reader (the signature is checked for its form only, never verified:
// the token came straight from the provider over TLS) and the clock reading. Pure apart from the
// clock; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "apps/desktop/account/types.h"
#include "base/clock.h"
#include "base/json/document.h"

namespace account::google {

// The kind of a refused answer: the four re-authentication codes (the message's text before its
// first ":" or " "), then 429 and 5xx as unavailable, otherwise provider_rejected.
ErrorKind refusal(int status, const base::json::Value& body);

// A JSON string of 1 to `max` bytes without control characters (below U+0020, U+007F to U+009F).
std::optional<std::string> text(const base::json::Value& value, std::size_t max);

// The payload object of a three-part base64url token of 1 to 32768 bytes; invalid_response else.
std::expected<base::json::Value, ErrorKind> claims(std::string_view token);

// Whole Unix seconds from the clock's wall time; 0 before the epoch.
std::uint64_t now_seconds(const base::Clock& clock);
// `exp` is a non-negative JSON integer later than now.
bool unexpired(const base::json::Value& claims, const base::Clock& clock);

// The value as a non-negative JSON integer, or nothing (fractions and negatives refused).
std::optional<std::uint64_t> unsigned_integer(const base::json::Value& value);

}  // namespace account::google
