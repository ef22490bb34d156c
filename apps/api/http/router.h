// The in-process router: a table from method and path pattern to handler, a fallback for paths no
// pattern matches, per-route body limits and layers (middleware) around routes and fallback.
//
// A pattern segment written {name} matches exactly one non-empty path segment and hands it to the
// handler as a parameter; at each position a literal segment wins over a parameter. A path that
// matches a pattern under a method not registered for it is answered 405 with `allow` naming the
// registered methods; HEAD is answered by the GET handler, with its headers and without the body
// (a streamed body is dropped without being pulled). Building is done once, on one thread; a built
// router is read-only and serves any number of threads at once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/api/http/message.h"

namespace http {

using Handler = std::function<Response(Request&)>;
// A layer: gets the request and the rest of the router, returns the answer.
using Middleware = std::function<Response(Request&, const Handler& next)>;

// Largest body that a route's body readers accept unless its router sets another limit.
inline constexpr std::uint64_t kDefaultBodyLimit = 2'097'152;

class Router {
 public:
  Router();

  // Adds a route. A second handler for the same method and pattern is a programming error and
  // stops the process, as is merging two routers that register one.
  Router& route(std::string_view method, std::string_view pattern, Handler handler);
  // Takes over the routes of `other` (with their limits and layers) and its fallback, if it set one.
  Router& merge(Router other);
  Router& fallback(Handler handler);
  // Sets the body limit of every route present now; `std::nullopt` switches the limit off.
  Router& body_limit(std::optional<std::uint64_t> bytes);
  // Wraps every route present now and the fallback; the first layer added is the innermost.
  Router& layer(Middleware middleware);

  Response handle(Request& request) const;

  // Method and pattern of every route, in the order they were added.
  std::vector<std::pair<std::string, std::string>> routes() const;

 private:
  struct Method {
    std::string method;
    Handler handler;
    std::optional<std::uint64_t> limit;
  };
  struct Segment {
    std::string text;
    bool param;
  };
  struct Entry {
    std::string pattern;
    std::vector<Segment> segments;
    std::vector<Method> methods;
    std::vector<Middleware> layers;
  };

  const Entry* find(const std::vector<std::string_view>& segments) const;
  Response dispatch(const Entry& entry, Request& request) const;

  std::vector<Entry> entries_;
  Handler fallback_;
  bool custom_fallback_ = false;
  std::vector<Middleware> fallback_layers_;
};

// Runs `last` inside `layers` (layers[0] innermost).
Response run_layers(const std::vector<Middleware>& layers, Request& request, const Handler& last);

// A 405 answer with an empty body and `allow`.
Response method_not_allowed(std::string allow);

}  // namespace http
