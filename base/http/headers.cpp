/*
 * Keeps headers in the order they were added, repeats included, and looks them up by name without
 * regard to ASCII case.
 */
#include "base/http/headers.h"

namespace base::http {

namespace {
// Only A to Z change, whatever the locale.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

void Headers::add(std::string name, std::string value) { entries_.emplace_back(std::move(name), std::move(value)); }

// The first match wins when a name repeats. The view refers to the stored entry, so it must not
// outlive this object.
std::optional<std::string_view> Headers::find(std::string_view name) const {
  for (const auto& [key, value] : entries_)
    if (same_name(key, name)) return std::string_view(value);
  return std::nullopt;
}

std::vector<std::string_view> Headers::find_all(std::string_view name) const {
  std::vector<std::string_view> values;
  for (const auto& [key, value] : entries_)
    if (same_name(key, name)) values.emplace_back(value);
  return values;
}

}  // namespace base::http
