/*
 * Runs the production transport against a local test server with canned replies, then inspects the
 * requests that the server recorded. The later checks pick requests by position, so they depend on
 * the order of the sends above them.
 */
#include "apps/desktop/account/cleanup/transport.h"

#include <gtest/gtest.h>

#include "base/testing/http_server.h"

namespace account::cleanup {
namespace {

using base::testing::make_reply;

TEST(CleanupTransport, SendsTheTokenAndBodyAndCapsTheAnswerAt65536Bytes) {
  base::testing::HttpServer server;
  // 65,534 letters and two quotes make exactly 65,536 bytes. The extra space in the other replies
  // makes 65,537 and leaves the JSON valid, so only the size can cause their refusal.
  const std::string fits = "\"" + std::string(kMaxAnswerBytes - 2, 'a') + "\"";
  server.reply("GET", "/fits", make_reply(200, fits));
  server.reply("GET", "/over", make_reply(200, fits + " "));
  auto chunked = make_reply(200, fits + " ");
  chunked.chunked = true;  // no Content-Length: only the sink can stop it
  server.reply("GET", "/over-chunked", chunked);
  server.reply("POST", "/echo", make_reply(409, "not json"));
  server.reply("GET", "/moved", [] {
    auto r = make_reply(302);
    r.headers.push_back({"Location", "/fits"});
    return r;
  }());
  auto http = Http::create();
  ASSERT_TRUE(http);
  const auto url = [&](const char* path) { return server.base_url() + path; };

  auto ok = http->send(false, url("/fits"), "tok", std::nullopt, {});
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->body.get<std::string>().size(), kMaxAnswerBytes - 2);
  EXPECT_EQ(http->send(false, url("/over"), "tok", std::nullopt, {}).error(), Failure::invalid_response);
  EXPECT_EQ(http->send(false, url("/over-chunked"), "tok", std::nullopt, {}).error(), Failure::invalid_response);

  auto posted = http->send(true, url("/echo"), "tok", base::json::Value{{"b", 1}, {"a", "x"}}, {});
  // Keys are given as b, a but must arrive as a, b. The 409 reply whose text is not JSON still
  // counts as an answer, with a null body.
  ASSERT_TRUE(posted.has_value());
  EXPECT_EQ(posted->status, 409);
  EXPECT_TRUE(posted->body.is_null());
  auto moved = http->send(false, url("/moved"), "tok", std::nullopt, {});
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ(moved->status, 302);  // not followed

  const auto seen = server.requests();
  // Index 3 is the POST, after the three GETs for /fits, /over and /over-chunked; a send added
  // before it would shift this.
  const auto& post = seen[3];
  EXPECT_EQ(post.header("Authorization"), "Bearer tok");
  EXPECT_EQ(post.header("Content-Type"), "application/json");
  EXPECT_EQ(post.body, R"({"a":"x","b":1})");
  EXPECT_EQ(seen[0].body_size, 0u);

  // Nothing listens on this port, so the connection itself fails, which must read as offline.
  base::testing::ClosedPort closed;
  EXPECT_EQ(http->send(false, "http://127.0.0.1:" + std::to_string(closed.port()) + "/", "tok", std::nullopt, {}).error(),
            Failure::offline);
}

}  // namespace
}  // namespace account::cleanup
