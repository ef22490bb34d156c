// Cuts e-mail-like words out of a text, so a cleanup can hand the model only the prose around
// them. Pure; any thread.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

namespace cleanup::text {

// The text as consecutive pieces whose concatenation is the whole text: each white-space-delimited
// word holding "@" is a piece of its own (true, word); the text between such words, when not
// empty, is a (false, text) piece. An empty text gives no pieces. The pieces view `text`.
std::vector<std::pair<bool, std::string_view>> email_parts(std::string_view text);

}  // namespace cleanup::text
