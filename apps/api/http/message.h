// The in-process HTTP messages of the local API: a request as the router and handlers see it, and
// the answer they give back, whose body is either bytes in memory or a stream pulled in chunks.
// Header names are kept in lower case, in the order given. Plain values, moved rather than copied;
// one message belongs to one thread at a time.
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
  Response() = default;
  // A constructor rather than aggregate initialisation, so Response{404, {}, {}} needs no fourth
  // field (-Wmissing-field-initializers) and stays the short way to write a bodiless answer.
  Response(int status_code, Headers header_list, std::string body_bytes)
      : status(status_code), headers(std::move(header_list)), body(std::move(body_bytes)) {}

  int status = 200;
  Headers headers;
  // The body when it is held in memory; empty when `stream` is set.
  std::string body;
  // Set when the body is pulled in chunks instead (see stream_answer). Pulled once, by one reader;
  // dropping it abandons the rest and lets go of whatever the stream holds (a file, a slot).
  std::unique_ptr<Body> stream;
};

// The answer's body as one stream, whichever kind it holds, leaving the answer without one: what a
// relay (api-call, the desktop shell's web view) pulls from, so it needs one way of reading only.
std::unique_ptr<Body> take_body(Response& response);

}  // namespace http
