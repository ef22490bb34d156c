#include "apps/desktop/ipc/relay.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "apps/desktop/capture/capture_fixture.h"
#include "apps/desktop/ipc/security.h"
#include "base/clock_fake.h"
#include "base/testing/temp_dir.h"

namespace shell {
namespace {

using platform::shell::SchemeRequest;
using platform::shell::SchemeResponse;

constexpr std::uint64_t kLimit = 64;
const std::string kId = "01234567-89ab-cdef-0123-456789abcdef";

class RelayTest : public testing::Test {
 protected:
  void SetUp() override {
    auto router = std::make_shared<http::Router>();
    router->route("POST", "/api/v1/echo", [](http::Request& r) {
      auto body = http::collect(*r.body);
      http::Headers h;
      h.add("x-seen", r.method + " " + r.path + "?" + r.query + " " + std::string(r.headers.get("x-test")));
      return http::Response(201, h, body.value_or("<body failed>"));
    });
    router->route("GET", "/api/v1/big", [](http::Request& r) {
      return http::Response(200, {}, std::string(std::stoul(r.query), 'b'));
    });
    router->route("GET", "/api/v1/throws", [](http::Request&) -> http::Response { throw std::runtime_error("boom"); });
    router->route("GET", "/api/v1/recordings/{id}/audio", [](http::Request& r) {
      http::Headers h;
      h.add("content-type", "audio/wav");
      return http::Response(r.param("id") == kId ? 200 : 404, h, "api-audio");
    });
    auto store = storage::Store::open(dir_ / "native", base::system_clock());
    ASSERT_TRUE(store.has_value());
    capture::Environment env;
    env.microphone = capture::stereo_microphone();
    env.clock = std::make_shared<base::FakeClock>();
    context_.emplace(RelayContext{router, capture::Capture(*store, env), *store, kLimit});
  }

  SchemeResponse send(std::string method, std::string uri, platform::shell::HeaderList headers = {},
                      std::string body = {}) {
    SchemeResponse response{299, {{"x-prepared", "1"}}, "prepared"};
    relay(*context_, SchemeRequest{"main", std::move(method), std::move(uri), std::move(headers), std::move(body)},
          response);
    return response;
  }

  base::testing::TempDir dir_;
  std::optional<RelayContext> context_;
};

TEST_F(RelayTest, OriginAndRouteTable) {
  const std::string local = "pellwick://localhost";
  struct Case {
    std::string uri;
    std::optional<std::string> origin;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {local + "/index.html", "https://evil.example", 299, "prepared"},  // assets are not examined
      {local + "/api", std::nullopt, 299, "prepared"},  // no "/api/" prefix
      {local + "/api/other", std::nullopt, 299, "prepared"},
      {local + "/api/other", "https://evil.example", 403, std::string(security::kUntrusted)},
      {local + "/api/v1/big?3", std::nullopt, 200, "bbb"},
      {local + "/api/v1/big?3", local, 200, "bbb"},
      {local + "/api/v1/big?3", "", 403, std::string(security::kUntrusted)},
      {local + "/api/v1/big?3", "pellwick://localhost\x01", 403, std::string(security::kUntrusted)},
      {local + "/api/v1/big?3", "pellwick://localhost:8080", 403, std::string(security::kUntrusted)},
      {"https://evil.example/api/v1/big?3", std::nullopt, 403, std::string(security::kUntrusted)},
      {local + ":1/api/v1/big?3", std::nullopt, 403, std::string(security::kUntrusted)},
      {local + "/api/v1/big?64", std::nullopt, 200, std::string(64, 'b')},
      {local + "/api/v1/big?65", std::nullopt, 503, "Backend unavailable."},
      {local + "/api/v1/throws", std::nullopt, 503, "Backend unavailable."},
      {local + "/api/v1/missing", std::nullopt, 404, ""},
      {local + "/native/audio/not-a-uuid", std::nullopt, 299, "prepared"},
      {local + "/native/audio/" + kId, std::nullopt, 200, "api-audio"},  // no native folder: the API's copy
      {local + "/native/preview-audio/" + kId, std::nullopt, 409, "Preview audio unavailable."},
      {local + "/native/preview-audio/x", std::nullopt, 299, "prepared"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri + " origin " + c.origin.value_or("(none)"));
    platform::shell::HeaderList headers;
    if (c.origin) headers.emplace_back("Origin", *c.origin);
    auto response = send("GET", c.uri, headers);
    EXPECT_EQ(response.status, c.status);
    if (c.status != 404) {
      EXPECT_EQ(response.body, c.body);
    }
  }
}

TEST_F(RelayTest, ApiRequestKeepsMethodPathQueryHeadersAndBody) {
  auto response = send("POST", "pellwick://localhost/api/v1/echo?a=1&b=2#frag", {{"X-Test", "yes"}}, "payload");
  EXPECT_EQ(response.status, 201);
  EXPECT_EQ(response.body, "payload");
  ASSERT_FALSE(response.headers.empty());
  bool seen = false;
  for (const auto& [name, value] : response.headers) {
    if (name == "x-seen") seen = value == "POST /api/v1/echo?a=1&b=2 yes";
  }
  EXPECT_TRUE(seen);
}

TEST_F(RelayTest, SavedAudioComesFromTheNativeStoreFirst) {
  auto id = *base::Uuid::parse(kId);
  auto journal = context_->store.create(id, "en", 16'000, 1);
  ASSERT_TRUE(journal.has_value()) << journal.error();
  auto response = send("GET", "pellwick://localhost/native/audio/" + kId);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, context_->store.audio(id).value());
  EXPECT_EQ(response.headers, (platform::shell::HeaderList{{"Content-Type", "audio/wav"}, {"Cache-Control", "no-store"}}));

  auto other = base::Uuid::v4().to_string();
  EXPECT_EQ(send("GET", "pellwick://localhost/native/audio/" + other).status, 404);  // the router's status
}

}  // namespace
}  // namespace shell
