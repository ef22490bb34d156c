// Text rules shared by the wire records. The texts have been through the JSON parser, so they are
// well-formed UTF-8. Pure; any thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace account_sync::wire {

// Whether every character is white space (U+0009 to U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000), or also U+FEFF when `feff_blank`.
// The empty text is blank.
bool blank(std::string_view text, bool feff_blank);
// Characters counted as Unicode scalar values.
std::size_t scalar_count(std::string_view text);

}  // namespace account_sync::wire
