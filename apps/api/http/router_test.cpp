/*
 * Builds small routers and passes requests directly to handle, without a network. Most handlers
 * echo a label and the layers append a suffix or set a header, so the answer itself shows which
 * route won, what it was given and which layers ran in what order.
 */
#include "apps/api/http/router.h"

#include <gtest/gtest.h>

#include "apps/api/http/answer.h"
#include "base/log/log.h"

namespace http {
namespace {

Request request(std::string method, std::string path, std::string body = {}) {
  Request r;
  r.method = std::move(method);
  r.path = std::move(path);
  r.body = buffer_body(std::move(body));
  return r;
}

// Appends the parameters in path order as " name=value", so one string comparison checks the
// route, the names and the decoding. The label is captured by value because the handler outlives
// this call.
Handler says(std::string text) {
  return [text](Request& r) {
    std::string out = text;
    for (auto& [k, v] : r.params) out += " " + k + "=" + v;
    return plain_text(200, out);
  };
}

Response send(const Router& router, std::string method, std::string path, std::string body = {}) {
  // A named local, since handle takes the request by non-const reference and changes it.
  auto r = request(std::move(method), std::move(path), std::move(body));
  return router.handle(r);
}

TEST(Router, MatchesLiteralsAndParametersLiteralFirst) {
  Router router;
  // The parameter route is registered first, so the literal can win only by precedence and not by
  // order.
  router.route("GET", "/a/{id}", says("param"))
      .route("GET", "/a/fixed", says("literal"))
      .route("POST", "/a/{id}/b/{action}", says("two"));
  EXPECT_EQ(send(router, "GET", "/a/fixed").body, "literal");
  EXPECT_EQ(send(router, "GET", "/a/x%20y").body, "param id=x y");
  EXPECT_EQ(send(router, "POST", "/a/1/b/go").body, "two id=1 action=go");
  EXPECT_EQ(send(router, "GET", "/a/").status, 404);  // a parameter never matches an empty segment
  // The trailing slash makes three segments, and the patterns here have two or four.
  EXPECT_EQ(send(router, "GET", "/a/fixed/").status, 404);
}

TEST(Router, UnregisteredMethodGets405WithAllowAndHeadUsesGet) {
  Router router;
  router.route("GET", "/r", says("get")).route("POST", "/r", says("post")).route("PUT", "/w", says("put"));
  auto r = send(router, "DELETE", "/r");
  EXPECT_EQ(r.status, 405);
  // Methods appear in registration order, with HEAD added right after GET.
  EXPECT_EQ(r.headers.get("allow"), "GET,HEAD,POST");
  EXPECT_TRUE(r.body.empty());
  auto head = send(router, "HEAD", "/r");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.headers.get("content-type"), "text/plain; charset=utf-8");
  EXPECT_TRUE(head.body.empty());
  // "/w" has no GET to stand in for HEAD, so this is a 405 naming PUT alone.
  EXPECT_EQ(send(router, "HEAD", "/w").headers.get("allow"), "PUT");
}

TEST(Router, LayersWrapRoutesFallbackAnd405InOrder) {
  Router inner;
  inner.route("GET", "/x", says("x"));
  // Added before the merge, so of the routes below only "/x" carries it.
  inner.layer([](Request& r, const Handler& next) {
    auto out = next(r);
    out.body += "+inner";
    return out;
  });
  Router router;
  router.merge(std::move(inner));
  router.route("GET", "/y", says("y"));
  router.layer([](Request& r, const Handler& next) {
    auto out = next(r);
    out.body += "+outer";
    return out;
  });
  EXPECT_EQ(send(router, "GET", "/x").body, "x+inner+outer");
  EXPECT_EQ(send(router, "GET", "/y").body, "y+outer");
  // The inner router set no fallback, so its layer does not come along; the default 404 has an
  // empty body and only the outer suffix shows.
  EXPECT_EQ(send(router, "GET", "/nowhere").body, "+outer");
  // A 405 is made inside the layers, so they wrap it like a handler's answer.
  EXPECT_EQ(send(router, "POST", "/y").body, "+outer");
}

TEST(Router, MergeKeepsFallbackAndRouteLimits) {
  // Turns a failed read into the answer's text, which makes the body limit visible to the test.
  auto reader = [](Request& r) {
    auto body = collect(*r.body);
    return plain_text(200, body ? "read " + std::to_string(body->size()) : body.error().message);
  };
  Router small;
  // The limit follows the route because it reaches only routes already present.
  small.route("POST", "/small", reader).body_limit(4);
  Router off;
  off.route("POST", "/off", reader).body_limit(std::nullopt);
  Router router;
  router.route("POST", "/default", reader);
  router.merge(std::move(small)).merge(std::move(off));
  router.fallback([](Request&) { return plain_text(404, "fallback"); });
  // Four bytes are exactly the limit and pass; the fifth fails.
  EXPECT_EQ(send(router, "POST", "/small", "1234").body, "read 4");
  EXPECT_EQ(send(router, "POST", "/small", "12345").body, "length limit exceeded");
  // One byte over the default: refused on the route that kept it, read whole on the one whose
  // limit is off.
  std::string big(kDefaultBodyLimit + 1, 'x');
  EXPECT_EQ(send(router, "POST", "/default", big).body, "length limit exceeded");
  EXPECT_EQ(send(router, "POST", "/off", big).body, "read " + std::to_string(big.size()));
  EXPECT_EQ(send(router, "GET", "/other").body, "fallback");
}

// A throwing handler (a route's or the fallback) is answered 500 with the error envelope, the
// layers around it still run, and the throw is logged.
TEST(Router, AThrowingHandlerBecomesA500ErrorEnvelopeAndALoggedLine) {
  // Declared before the sink that writes to it, so it is destroyed after it.
  std::vector<std::string> lines;
  base::log::ScopedSink sink([&](base::log::Level level, std::string_view line) {
    EXPECT_EQ(level, base::log::Level::error);
    lines.emplace_back(line);
  });
  Router router;
  router.route("POST", "/boom", [](Request&) -> Response { throw std::runtime_error("no such column"); });
  // An int is no std::exception, so this covers the case where there is no message to log.
  router.fallback([](Request&) -> Response { throw 7; });
  router.layer([](Request& r, const Handler& next) {
    // The throw has already become a 500 answer here, so `next` returns normally and the header
    // can be set.
    auto out = next(r);
    out.headers.set("x-layer", "ran");
    return out;
  });
  for (const char* path : {"/boom", "/elsewhere"}) {
    auto r = send(router, "POST", path);
    EXPECT_EQ(r.status, 500) << path;
    EXPECT_EQ(r.headers.get("content-type"), "application/json") << path;
    EXPECT_EQ(r.headers.get("x-layer"), "ran") << path;
    EXPECT_EQ(r.body,
              R"({"api_version":"1","error":{"code":"interrupted","message":"The service failed while handling )"
              R"(this request.","retryable":false}})")
        << path;
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"router: handler of POST /boom: exception escaped: no such column",
                                             "router: handler of POST /elsewhere: exception of unknown type escaped"}));
}

TEST(RouterDeathTest, SameMethodAndPathTwiceIsRefused) {
  Router a;
  a.route("GET", "/p/{id}", says("a"));
  Router b;
  b.route("GET", "/p/{id}", says("b"));
  // A conflict aborts the process, hence a death test. The expected text is a regular expression,
  // so the braces are escaped.
  EXPECT_DEATH(a.merge(std::move(b)), "overlapping route GET /p/\\{id\\}");
}

}  // namespace
}  // namespace http
