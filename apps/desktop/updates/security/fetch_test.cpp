/*
 * Runs fetch() against a local HTTPS server that plays the update host. The fixture trusts the
 * server's certificate and routes the host's port 443 to it, so requests use real-looking
 * addresses and a full TLS handshake. Tests register replies by path, fetch them with a limit, and
 * check the body or the exact sentence. Several also count the requests the server saw, which
 * shows what the client did not do.
 */
#include "apps/desktop/updates/security/fetch.h"

#include <gtest/gtest.h>

#include <thread>

#include <fmt/format.h>

#include "apps/desktop/updates/security/build_settings.h"
#include "base/testing/http_server.h"

namespace update_security {
namespace {

using namespace std::chrono_literals;
using base::testing::HttpServer;
using base::testing::make_reply;
using base::testing::Stall;

std::string route(int port) { return fmt::format("{}:443:127.0.0.1:{}", settings::kUpdateHost, port); }

// An HTTPS stand-in for the update host: its certificate names the host and is the test's only
// trust anchor, and the host is routed to it, so addresses keep passing allowed_url.
class FetchTest : public ::testing::Test {
 protected:
  static base::testing::ServerOptions tls() {
    base::testing::ServerOptions options;
    options.tls = true;
    return options;
  }
  Transport transport() const {
    Transport t;
    // Short enough for the stall tests to end quickly; the other deadlines keep their defaults.
    t.read_timeout = 2s;
    t.ca_file = server_.certificate_path();
    t.connect_to = {route(server_.port())};
    return t;
  }
  // Goes through allowed_url like a real address, so a path that breaks its rules fails the test
  // here.
  Address address(std::string_view path) const {
    auto a = allowed_url(fmt::format("https://{}{}", settings::kUpdateHost, path));
    EXPECT_TRUE(a.has_value());
    return *a;
  }
  // Builds a new client for each call, with the fixture's own transport. Tests that need other
  // settings call client() and fetch() themselves.
  std::expected<std::string, FetchError> get(std::string_view path, std::uint64_t limit, std::stop_token stop = {},
                                             const Progress& progress = {}) const {
    auto c = client(transport());
    EXPECT_TRUE(c.has_value());
    return fetch(*c, address(path), limit, stop, progress);
  }

  // GoogleTest builds a new fixture for each test, so the request counts start from zero.
  HttpServer server_{tls(), std::string(settings::kUpdateHost)};
};

TEST_F(FetchTest, ReadsABodyOfExactlyTheLimitAndReportsProgress) {
  auto reply = make_reply(200);
  reply.generated_size = 3'000'000;
  server_.reply("GET", "/quillo/a.bin", reply);
  std::vector<std::uint64_t> seen;
  // The limit equals the body size, so the last chunk fills the remaining room exactly.
  auto body = get("/quillo/a.bin", 3'000'000, {}, [&](std::uint64_t n) { seen.push_back(n); });
  ASSERT_TRUE(body.has_value()) << body.error().sentence;
  EXPECT_EQ(*body, base::testing::generated_bytes(0, 3'000'000));
  // Must hold before back() is read below.
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.back(), 3'000'000u);
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(server_.requests()[0].header("host"), std::string(settings::kUpdateHost));
}

TEST_F(FetchTest, SizeLimitHoldsBeforeAndDuringTheBody) {
  struct Case {
    const char* name;
    bool chunked;
    std::uint64_t size;
    bool passes;
  };
  // The first case is one byte over and can be refused from its declared length. A chunked answer
  // declares none, so there only the count in the sink can stop it; the last case shows that
  // reaching the limit exactly is no failure.
  const Case cases[] = {
      {"declared length past the limit", false, 65'537, false},
      {"chunked body growing past the limit", true, 200'000, false},
      {"chunked body ending at the limit", true, 65'536, true},
  };
  for (const auto& c : cases) {
    auto reply = make_reply(200);
    reply.generated_size = c.size;
    reply.chunked = c.chunked;
    server_.reply("GET", "/quillo/feed.json", reply);
    auto body = get("/quillo/feed.json", 65'536);
    EXPECT_EQ(body.has_value(), c.passes) << c.name;
    if (!c.passes && !body) {
      EXPECT_EQ(body.error().sentence, kTooLarge) << c.name;
    }
  }
}

TEST_F(FetchTest, RedirectIsRefusedAndNeverFollowed) {
  auto moved = make_reply(302, "elsewhere");
  moved.headers = {{"Location", "/quillo/moved.json"}};
  server_.reply("GET", "/quillo/feed.json", moved);
  // The target would answer with 200, so a client that followed the redirect would succeed and
  // show up in both the result and the request count.
  server_.reply("GET", "/quillo/moved.json", make_reply(200, "{}"));
  auto body = get("/quillo/feed.json", 65'536);
  ASSERT_FALSE(body.has_value());
  EXPECT_EQ(body.error().sentence,
            "The update server returned a redirect. Pellwick Ziduvid requires a direct, verified download address.");
  EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(FetchTest, AnErrorStatusIsJudgedByItsStatusEvenWhenItsBodyIsTooLarge) {
  // The body of 100,000 bytes is over the limit of 65,536, so two failures compete and the status
  // has to win over the size sentence.
  server_.reply("GET", "/quillo/feed.json", make_reply(503, std::string(100'000, 'x')));
  auto body = get("/quillo/feed.json", 65'536);
  ASSERT_FALSE(body.has_value());
  EXPECT_EQ(body.error().sentence, "The update server is temporarily unavailable (HTTP 503). Try again later.");
}

TEST_F(FetchTest, StallsEndInTheirSentences) {
  auto body_stall = make_reply(200);
  body_stall.generated_size = 1'000'000;
  // The head and 10,000 bytes go out, then the server falls silent until the read deadline of 2
  // seconds passes. As a head has arrived, this counts as an interrupted transfer and not as a
  // server that did not respond.
  body_stall.stall_after_bytes = 10'000;
  body_stall.stall_in_body = std::make_shared<Stall>();
  server_.reply("GET", "/quillo/body.bin", body_stall);
  auto in_body = get("/quillo/body.bin", 1'000'000);
  ASSERT_FALSE(in_body.has_value());
  EXPECT_EQ(in_body.error().sentence, kInterrupted);

  auto head_stall = make_reply(200, "late");
  // Here no head arrives, so the same deadline leads to the timeout sentence of connection_error.
  head_stall.stall_before_head = std::make_shared<Stall>();
  server_.reply("GET", "/quillo/head.json", head_stall);
  auto before_head = get("/quillo/head.json", 1'000);
  ASSERT_FALSE(before_head.has_value());
  EXPECT_EQ(before_head.error().sentence, "The update server did not respond in time. Try again.");
}

TEST_F(FetchTest, CancelMidDownloadEndsAsCancelled) {
  auto reply = make_reply(200);
  reply.generated_size = 5'000'000;
  reply.stall_after_bytes = 100'000;
  reply.stall_in_body = std::make_shared<Stall>();
  server_.reply("GET", "/quillo/a.bin", reply);
  auto transport_slow = transport();
  transport_slow.read_timeout = 60s;  // a missed cancel would show as this deadline
  auto c = client(transport_slow);
  ASSERT_TRUE(c.has_value());
  // Cancelled once bytes have arrived, while the server still holds the rest.
  std::stop_source stop;
  std::uint64_t received = 0;
  // The callback cancels from inside the transfer after the first chunk. Should more chunks
  // arrive, asking again has no effect.
  auto body = fetch(*c, address("/quillo/a.bin"), 5'000'000, stop.get_token(), [&](std::uint64_t n) {
    received = n;
    stop.request_stop();
  });
  ASSERT_FALSE(body.has_value());
  EXPECT_TRUE(body.error().cancelled);
  // Shows that the cancel came during the body; fetch() also returns cancelled for a token stopped
  // before the request.
  EXPECT_GT(received, 0u);
}

TEST_F(FetchTest, UntrustedOrUnreachableServerGivesTheConnectionSentence) {
  const std::string sentence = fmt::format(
      "Pellwick Ziduvid could not connect securely to the update server. Check access to {}, including any VPN or "
      "proxy.",
      settings::kUpdateHost);
  server_.reply("GET", "/quillo/feed.json", make_reply(200, "{}"));
  auto untrusting = transport();
  // An empty path falls back to the system's trust store, which does not know the test
  // certificate, so the handshake fails.
  untrusting.ca_file.clear();
  auto c = client(untrusting);
  ASSERT_TRUE(c.has_value());
  // A default stop token can never be cancelled, so a failure here comes from the connection.
  auto body = fetch(*c, address("/quillo/feed.json"), 1'000, {});
  ASSERT_FALSE(body.has_value());
  EXPECT_EQ(body.error().sentence, sentence);

  // The second cause is a port where nothing listens. The certificate is trusted again, so only
  // the refused connection is left to fail.
  base::testing::ClosedPort closed;
  auto refused = transport();
  refused.connect_to = {route(closed.port())};
  c = client(refused);
  ASSERT_TRUE(c.has_value());
  body = fetch(*c, address("/quillo/feed.json"), 1'000, {});
  ASSERT_FALSE(body.has_value());
  EXPECT_EQ(body.error().sentence, sentence);
  // The failed handshake came before any HTTP request was sent, and the second attempt went to
  // another port.
  EXPECT_TRUE(server_.requests().empty());
}

TEST(ResponseError, SentencesByStatus) {
  // Picks the edges of the ranges: 399 is still a redirect and 599 still a server error, while 600
  // and 201 fall through to the general sentence.
  const std::pair<std::uint16_t, std::string_view> cases[] = {
      {204, "The update server returned no release metadata (HTTP 204). Try again later."},
      {206, "The update server returned an incomplete response (HTTP 206). Try again."},
      {301, "The update server returned a redirect. Pellwick Ziduvid requires a direct, verified download address."},
      {399, "The update server returned a redirect. Pellwick Ziduvid requires a direct, verified download address."},
      {403, "The update server denied access (HTTP 403). Try again later or contact release support."},
      {404, "The requested update feed or download has not been published (HTTP 404). Try again later."},
      {429, "The update server received too many requests (HTTP 429). Wait a moment before checking again."},
      {599, "The update server is temporarily unavailable (HTTP 599). Try again later."},
      {201, "The update server returned an unexpected response (HTTP 201)."},
      {600, "The update server returned an unexpected response (HTTP 600)."},
  };
  for (const auto& [status, sentence] : cases) EXPECT_EQ(response_error(status), sentence) << status;
}

}  // namespace
}  // namespace update_security
