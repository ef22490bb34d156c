// The fast acceptance test of a rewrite: the output says exactly what the source said, apart from
// white space, punctuation, letter case, the apostrophe form, written-out contractions and spoken
// signs and decimals, and (with the flags) dropped fillers ("um", "uh", "אממ") and spoken
// punctuation turned into its characters. Pure; any thread.
#pragma once

#include <string_view>

namespace cleanup::validation {

// True when `output` keeps every token of `source` in order and adds none. An empty or blank
// output, one holding a NUL byte, or one longer than 8 × the source + 8,192 bytes never preserves.
bool preserves(std::string_view source, std::string_view output, bool spoken_punctuation, bool remove_fillers);

}  // namespace cleanup::validation
