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

void append_key_step(std::string& path, std::string_view key) {
  if (!path.empty()) path.push_back('.');
  if (key.empty())
    path.push_back('?');
  else
    path.append(key);
}

void append_index_step(std::string& path, std::size_t index) { path += fmt::format("[{}]", index); }

}  // namespace base::json
