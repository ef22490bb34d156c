// The Retry-After header of an HTTP answer (RFC 9110): a number of seconds or an HTTP date.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace base::http {

// A Retry-After value as milliseconds: decimal seconds (an optional "+", white space around it), or
// an HTTP date in any of the three forms of HTTP/1.1 (a past date gives 0); nothing for anything
// else. Capped at 2^53 - 1 - now_ms, so that now + delay stays an integer every JSON reader keeps.
std::optional<std::uint64_t> retry_after(std::string_view value, std::uint64_t now_ms);

}  // namespace base::http
