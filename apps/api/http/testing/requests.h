// Requests as a route test writes them: a method, a path and a body, with the body's content type
// only when there is a body (a JSON one unless said otherwise), handed to a router directly.
#pragma once

#include <string>
#include <utility>

#include "apps/api/http/body.h"
#include "apps/api/http/router.h"
#include "base/json/document.h"

namespace http::testing {

inline Request request(std::string method, std::string path, std::string body = "",
                       std::string content_type = "application/json") {
  Request r;
  r.method = std::move(method);
  r.path = std::move(path);
  if (!body.empty() && !content_type.empty()) r.headers.add("content-type", std::move(content_type));
  r.body = buffer_body(std::move(body));
  return r;
}

inline Response send(const Router& router, std::string method, std::string path, std::string body = "",
                     std::string content_type = "application/json") {
  auto r = request(std::move(method), std::move(path), std::move(body), std::move(content_type));
  return router.handle(r);
}

// The `data` member of an answer's envelope (null when the body is not one).
inline base::json::Value data_of(const Response& response) {
  auto body = base::json::Value::parse(response.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) return nullptr;
  return body.value("data", base::json::Value());
}

}  // namespace http::testing
