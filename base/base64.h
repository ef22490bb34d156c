// Standard base64 (RFC 4648 alphabet, `=` padding). Encoding of consecutive pieces joins into the
// encoding of the whole when every piece but the last is a multiple of 3 bytes long. Decoding is
// strict: a length that is not a multiple of 4, a byte outside the alphabet, padding anywhere but
// the end, or padding bits left set all refuse. No I/O; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace base {

// 4 * ceil(n / 3) characters.
std::string base64_encode(std::span<const std::uint8_t> bytes);
std::string base64_encode(std::string_view bytes);
// Appends the encoding to `out` (no reallocation when `out` has room).
void base64_append(std::string& out, std::span<const std::uint8_t> bytes);

std::optional<std::string> base64_decode(std::string_view text);

}  // namespace base
