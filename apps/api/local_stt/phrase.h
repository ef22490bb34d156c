// Joining recognised pieces into one text.
#pragma once

#include <string>
#include <string_view>

namespace local_stt {

// Appends `piece` to `text`: its trailing white space dropped, nothing when it is white space only,
// and one blank before it when `text` is not empty and the piece does not begin with white space.
void append_phrase(std::string& text, std::string_view piece);

}  // namespace local_stt
