/*
 * Turns failures into readable text and builds key paths, passing each non-empty key through
 * excerpt() so its length and control bytes stay bounded. An index step joins without a dot, which
 * gives forms such as "a.b[0]".
 */
#include "base/json/error.h"

#include <fmt/format.h>

namespace base::json {

std::string Error::describe() const {
  if (line == 0) return message;
  return fmt::format("{} at line {} column {}", message, line, column);
}

std::string Error::with_path() const {
  if (path.empty()) return describe();
  return path + ": " + describe();
}

std::string excerpt(std::string_view text) {
  constexpr std::size_t kLimit = 64;
  std::size_t cut = text.size();
  if (cut > kLimit) {
    // With 63 letters and then a two-byte character, the text has 65 bytes and byte 64 is a
    // continuation byte, so the cut moves back to 63.
    cut = kLimit;
    // Step back over continuation bytes so a multi-byte character is never split.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  }
  std::string out;
  out.reserve(cut + 8);
  for (char c : text.substr(0, cut)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F)
      out += fmt::format("\\u{:04x}", byte);
    else
      out.push_back(c);
  }
  if (cut < text.size()) out += "…";
  return out;
}

void append_key_step(std::string& path, std::string_view key) {
  if (!path.empty()) path.push_back('.');
  if (key.empty())
    path.push_back('?');
  else
    path.append(excerpt(key));
}

void append_index_step(std::string& path, std::size_t index) { path += fmt::format("[{}]", index); }

}  // namespace base::json
