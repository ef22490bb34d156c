// The built-in modes: the catalogue in force while none was saved, and the prompt texts compiled
// into the program. The texts are sent to text models as they are, byte for byte.
#pragma once

#include <string_view>

namespace cleanup::modes::builtin {

extern const std::string_view kSuperInstructions;
extern const std::string_view kCommandInstructions;
// What catalogues saved by earlier versions carry in their Super profile; the store replaces it
// once by kSuperInstructions.
extern const std::string_view kLegacySuperInstructions;

}  // namespace cleanup::modes::builtin
