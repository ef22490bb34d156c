/*
 * Implements header storage, route parameter lookup and the hand-over of an answer's body. Names
 * are lower-cased on the way in, so lookups can compare them directly.
 */
#include "apps/api/http/message.h"

#include <algorithm>

namespace http {

std::string lower(std::string_view text) {
  std::string out(text);
  // Changes ASCII letters only, whatever the locale.
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view Headers::get(std::string_view name) const {
  // name is compared as given, so "Content-Type" finds nothing. The view points into items_ and
  // does not outlast a change to it.
  for (const auto& [n, v] : items_)
    if (n == name) return v;
  return {};
}

bool Headers::has(std::string_view name) const {
  return std::any_of(items_.begin(), items_.end(), [&](const Item& i) { return i.first == name; });
}

void Headers::set(std::string_view name, std::string value) {
  remove(name);
  items_.emplace_back(lower(name), std::move(value));
}

void Headers::add(std::string_view name, std::string value) { items_.emplace_back(lower(name), std::move(value)); }

void Headers::remove(std::string_view name) {
  std::string key = lower(name);
  std::erase_if(items_, [&](const Item& i) { return i.first == key; });
}

std::string_view Request::param(std::string_view name) const {
  for (const auto& [n, v] : params)
    if (n == name) return v;
  return {};
}

std::unique_ptr<Body> take_body(Response& response) {
  // The stream wins over body. Either is emptied, so a second call yields an empty body.
  if (response.stream) return std::move(response.stream);
  return buffer_body(std::exchange(response.body, {}));
}

}  // namespace http
