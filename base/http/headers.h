// Answer headers in the order received, looked up by name without regard to ASCII case, as
// HTTP names are case-insensitive on the wire.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base::http {

class Headers {
 public:
  void add(std::string name, std::string value);
  // The value of the first header named `name`, if any.
  std::optional<std::string_view> find(std::string_view name) const;
  // Every value of `name`, in order (Set-Cookie, Link...).
  std::vector<std::string_view> find_all(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }
  void clear() { entries_.clear(); }

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

// ASCII case-insensitive equality, for header names.
bool same_name(std::string_view a, std::string_view b);

}  // namespace base::http
