// The in-process HTTP messages of the local API: a request as the router and handlers see it, and
// the complete answer they give back. Header names are kept in lower case, in the order given.
// Plain values; one request belongs to one thread at a time.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apps/api/http/body.h"

namespace http {

class Headers {
 public:
  using Item = std::pair<std::string, std::string>;

  // The first value of `name` (lower case), or empty when absent.
  std::string_view get(std::string_view name) const;
  bool has(std::string_view name) const;
  // Replaces every value of `name` with one value, appended at the end.
  void set(std::string_view name, std::string value);
  // Appends a value; the name is lower-cased.
  void add(std::string_view name, std::string value);
  void remove(std::string_view name);

  const std::vector<Item>& items() const { return items_; }
  bool empty() const { return items_.empty(); }

 private:
  std::vector<Item> items_;
};

std::string lower(std::string_view text);

struct Request {
  std::string method;  // upper case, as sent: "GET", "POST", ...
  std::string path;    // without the query string
  std::string query;   // without the "?"
  Headers headers;
  // Never null once a request is dispatched; an empty body by default.
  std::unique_ptr<Body> body = empty_body();
  // Values of the route pattern's {name} segments, percent-decoded, filled by the router.
  std::vector<std::pair<std::string, std::string>> params;

  std::string_view param(std::string_view name) const;
};

struct Response {
  int status = 200;
  Headers headers;
  std::string body;
};

}  // namespace http
