// Joining recognised phrases into one transcript. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace local_stt {

// Appends `phrase` without its trailing white space (Unicode White_Space); a phrase of white space
// only changes nothing. A blank goes between a non-empty transcript and a phrase that does not
// begin with white space; a phrase's own leading white space is kept.
void append_phrase(std::string& transcript, std::string_view phrase);

}  // namespace local_stt
