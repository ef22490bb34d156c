// The small encodings of the sign-in: form-urlencoded pairs (both ways) and unpadded base64url.
// Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace account::google {

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// application/x-www-form-urlencoded: unreserved bytes kept, space as "+", every other byte %XX.
std::string form_encode(const FormPairs& pairs);
// Splits at "&" and the first "=", turns "+" into space and percent-decodes; empty pieces skipped.
FormPairs form_decode(std::string_view text);

// RFC 4648 section 5 without padding.
std::string base64url_encode(std::span<const std::uint8_t> bytes);
// Nothing for a character outside the alphabet, padding, or a length no encoding has.
std::optional<std::string> base64url_decode(std::string_view text);

}  // namespace account::google
