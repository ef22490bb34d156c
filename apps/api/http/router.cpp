/*
 * Answers a request by splitting its path into segments, picking the best matching table entry and
 * running that entry's layers around the choice of method and the handler. Control goes from
 * handle through find and run_layers to dispatch and call_handler. Because dispatch runs inside
 * the layers, 405 answers and HEAD pass through them as well. The building calls act on the
 * entries present at that moment, so the order of route, merge, body_limit and layer decides what
 * each one covers.
 */
#include "apps/api/http/router.h"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "apps/api/http/answer.h"
#include "base/percent.h"
#include "base/runtime/firewall.h"

namespace http {
namespace {

// The views point into `path`, which must outlive them. "/a/b" gives "a" and "b", "/" gives one
// empty segment, and "/a/" gives "a" and an empty one, so a trailing slash counts when patterns
// are compared. A path without a leading slash stays whole as one segment.
std::vector<std::string_view> split(std::string_view path) {
  std::vector<std::string_view> out;
  if (path.empty() || path.front() != '/') {
    out.push_back(path);
    return out;
  }
  std::size_t start = 1;
  for (;;) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) {
      out.push_back(path.substr(start));
      return out;
    }
    out.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
}

// Prints with explicit lengths because a string_view need not end in a zero byte.
[[noreturn]] void conflict(std::string_view method, std::string_view pattern) {
  std::fprintf(stderr, "router: overlapping route %.*s %.*s\n", static_cast<int>(method.size()), method.data(),
               static_cast<int>(pattern.size()), pattern.data());
  std::abort();
}

Response not_found(Request&) { return Response{404, {}, {}}; }

// The exception firewall around every handler: a throw becomes a logged line and a 500 answer with
// the error envelope, never the end of the process. Layers around the handler still see the 500.
Response call_handler(const Handler& handler, Request& request) {
  try {
    return handler(request);
  } catch (...) {
    // The exception's own text goes to the log only; the client gets the fixed message below.
    base::runtime::log_escaped(fmt::format("router: handler of {} {}", request.method, request.path));
    return error_envelope_answer(
        500, transcription::failure(transcription::ErrorCode::interrupted,
                                    "The service failed while handling this request.", transcription::Retry::no));
  }
}

}  // namespace

// With layers A and B added in that order, B runs first, its `next` runs A, and A's `next` is
// `last`. The closures refer to locals of this call, so a layer may use `next` only until it
// returns. The empty check also keeps `layers.size() - 1` from wrapping around.
Response run_layers(const std::vector<Middleware>& layers, Request& request, const Handler& last) {
  if (layers.empty()) return last(request);
  // Outermost first: layer i gets as "next" the chain of layers below it.
  std::function<Response(std::size_t, Request&)> step = [&](std::size_t i, Request& r) -> Response {
    if (i == 0) return layers[0](r, last);
    Handler next = [&, i](Request& inner) { return step(i - 1, inner); };
    return layers[i](r, next);
  };
  return step(layers.size() - 1, request);
}

Response method_not_allowed(std::string allow) {
  Response r{405, {}, {}};
  r.headers.set("allow", std::move(allow));
  return r;
}

// The default 404 leaves custom_fallback_ false, so merging a router that set no fallback keeps
// the one already here.
Router::Router() : fallback_(not_found) {}

Router& Router::route(std::string_view method, std::string_view pattern, Handler handler) {
  Entry* entry = nullptr;
  // Patterns are compared as text: "/a/{id}" and "/a/{x}" make two entries, while GET and POST on
  // the same text share one.
  for (auto& e : entries_)
    if (e.pattern == pattern) entry = &e;
  if (!entry) {
    Entry e;
    e.pattern = std::string(pattern);
    for (auto seg : split(pattern)) {
      // "{id}" is stored as the parameter "id". The size test comes first because front and back
      // are undefined on an empty segment, which the pattern "/" yields.
      bool param = seg.size() >= 2 && seg.front() == '{' && seg.back() == '}';
      e.segments.push_back(Segment{std::string(param ? seg.substr(1, seg.size() - 2) : seg), param});
    }
    entries_.push_back(std::move(e));
    // Taken after the push, which may move the vector's storage.
    entry = &entries_.back();
  } else if (!entry->layers.empty()) {
    // Layers belong to the whole entry, so a method added now would be wrapped by layers that were
    // put on before it existed.
    conflict(method, pattern);
  }
  for (const auto& m : entry->methods)
    if (m.method == method) conflict(method, pattern);
  entry->methods.push_back(Method{std::string(method), std::move(handler), kDefaultBodyLimit});
  return *this;
}

Router& Router::merge(Router other) {
  for (auto& theirs : other.entries_) {
    Entry* mine = nullptr;
    for (auto& e : entries_)
      if (e.pattern == theirs.pattern) mine = &e;
    if (!mine) {
      entries_.push_back(std::move(theirs));
      continue;
    }
    // Two entries become one only when neither has layers, since one list serves all methods of an
    // entry. `methods.front()` exists because route gives each entry it creates a method.
    if (!mine->layers.empty() || !theirs.layers.empty()) conflict(theirs.methods.front().method, theirs.pattern);
    for (auto& m : theirs.methods) {
      for (const auto& existing : mine->methods)
        if (existing.method == m.method) conflict(m.method, theirs.pattern);
      mine->methods.push_back(std::move(m));
    }
  }
  // A fallback travels with its own layers. When `other` set none, its layers around the default
  // 404 are not taken over either.
  if (other.custom_fallback_) {
    fallback_ = std::move(other.fallback_);
    fallback_layers_ = std::move(other.fallback_layers_);
    custom_fallback_ = true;
  }
  return *this;
}

// Drops the layers around the previous fallback, so a layer meant for this one has to be added
// afterwards.
Router& Router::fallback(Handler handler) {
  fallback_ = std::move(handler);
  fallback_layers_.clear();
  custom_fallback_ = true;
  return *this;
}

Router& Router::body_limit(std::optional<std::uint64_t> bytes) {
  for (auto& e : entries_)
    for (auto& m : e.methods) m.limit = bytes;
  return *this;
}

Router& Router::layer(Middleware middleware) {
  // Appending makes the new layer the outermost, as run_layers starts from the back.
  for (auto& e : entries_) e.layers.push_back(middleware);
  fallback_layers_.push_back(std::move(middleware));
  return *this;
}

std::vector<std::pair<std::string, std::string>> Router::routes() const {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& e : entries_)
    for (const auto& m : e.methods) out.emplace_back(m.method, e.pattern);
  return out;
}

const Router::Entry* Router::find(const std::vector<std::string_view>& segments) const {
  const Entry* best = nullptr;
  for (const auto& e : entries_) {
    if (e.segments.size() != segments.size()) continue;
    bool match = true;
    // Literals are compared with the raw segment, before any percent-decoding.
    for (std::size_t i = 0; i < segments.size() && match; ++i)
      match = e.segments[i].param ? !segments[i].empty() : e.segments[i].text == segments[i];
    if (!match) continue;
    if (!best) {
      best = &e;
      continue;
    }
    // The first position where one has a literal and the other a parameter decides.
    for (std::size_t i = 0; i < segments.size(); ++i) {
      if (e.segments[i].param == best->segments[i].param) continue;
      if (!e.segments[i].param) best = &e;
      break;
    }
  }
  return best;
}

Response Router::dispatch(const Entry& entry, Request& request) const {
  const bool head = request.method == "HEAD";
  const Method* chosen = nullptr;
  for (const auto& m : entry.methods)
    if (m.method == request.method) chosen = &m;
  // A handler registered for HEAD itself comes first; GET only stands in when there is none.
  if (!chosen && head)
    for (const auto& m : entry.methods)
      if (m.method == "GET") chosen = &m;
  if (!chosen) {
    std::string allow;
    for (const auto& m : entry.methods) {
      if (!allow.empty()) allow.push_back(',');
      allow += m.method;
      if (m.method == "GET") allow += ",HEAD";
    }
    return method_not_allowed(std::move(allow));
  }
  // Nothing is measured here: the handler meets the limit as an error when it reads the body.
  if (chosen->limit) request.body = limited_body(std::move(request.body), *chosen->limit);
  Response response = call_handler(chosen->handler, request);
  if (head) take_body(response);  // dropped unread: a streamed body is never pulled for HEAD
  return response;
}

Response Router::handle(Request& request) const {
  auto segments = split(request.path);
  const Entry* entry = find(segments);
  // The fallback gets every method and no body limit, so it has to check methods itself.
  if (!entry) return run_layers(fallback_layers_, request, [this](Request& r) { return call_handler(fallback_, r); });
  // Parameters are filled in before the layers run, so these can read them too. Decoding after the
  // split keeps "x%2Fy" one segment, which the handler receives as "x/y".
  request.params.clear();
  for (std::size_t i = 0; i < segments.size(); ++i)
    if (entry->segments[i].param) request.params.emplace_back(entry->segments[i].text, base::percent_decode(segments[i]));
  return run_layers(entry->layers, request, [this, entry](Request& r) { return dispatch(*entry, r); });
}

}  // namespace http
