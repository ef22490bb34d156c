// A failure to read JSON: what went wrong, where in the text, and (for readers that track it) the
// key path of the value being read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base::json {

struct Error {
  // Syntax: the text is not well-formed JSON, ends early, nests too deep or carries trailing text.
  // Data: well-formed JSON that does not fit the type being read.
  enum class Kind { syntax, data };

  Kind kind = Kind::data;
  std::string message{};
  // Keys from the top joined by ".", list positions as "[i]", "?" for an unnamed step.
  std::string path{};
  std::size_t line = 0;    // 1-based; 0 when the failure has no position in a text
  std::size_t column = 0;  // 1-based byte column within the line

  // "message at line L column C".
  std::string describe() const;
  // "path: message at line L column C", or describe() alone when the path is empty.
  std::string with_path() const;
};

// How an error text shows a piece of the input (a key, an enumeration text, a string value): control
// characters escaped and anything past 64 bytes cut at a character boundary and marked with "…",
// so a hostile body cannot put raw control bytes or megabytes of itself into an answer or a log.
std::string excerpt(std::string_view text);

// Appends one step to a key path in Error::path's notation (the key shown as excerpt() shows it).
void append_key_step(std::string& path, std::string_view key);
void append_index_step(std::string& path, std::size_t index);

}  // namespace base::json
