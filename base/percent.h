// Percent-decoding of URL paths and query values. A "%" followed by two hexadecimal digits (either
// case) becomes that byte; a "%" without them is kept as it is, as browsers do. No I/O; any thread.
#pragma once

#include <string>
#include <string_view>

namespace base {

// The decoded bytes; they need not be valid UTF-8.
std::string percent_decode(std::string_view text);

}  // namespace base
