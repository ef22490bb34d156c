#include "base/http/client.h"

#include <gtest/gtest.h>

#include <latch>
#include <mutex>
#include <thread>

#include "base/fs/atomic_file.h"
#include "base/fs/read.h"
#include "base/fs/status.h"
#include "base/http/download.h"
#include "base/log/log.h"
#include "base/sha256.h"
#include "base/testing/http_server.h"
#include "base/testing/temp_dir.h"

namespace base::http {
namespace {

using namespace std::chrono_literals;
using base::testing::HttpServer;
using base::testing::Reply;
using base::testing::Stall;
using base::testing::generated_bytes;
using base::testing::make_reply;

std::shared_ptr<Client> make_client(ClientOptions options = {}) {
  auto client = Client::create(std::move(options));
  EXPECT_TRUE(client.has_value());
  return *client;
}

Request get(std::string url) {
  Request request;
  request.url = std::move(url);
  return request;
}

// Hashes what it is given, holding nothing.
class HashSink final : public AnswerSink {
 public:
  std::expected<Flow, std::string> write(std::string_view bytes) override {
    hash.update(bytes);
    size += bytes.size();
    return Flow::more;
  }
  base::Sha256 hash;
  std::uint64_t size = 0;
};

TEST(HttpClient, SendsHeadersAndBodyAndReadsAnswer) {
  HttpServer server;
  Reply reply = make_reply(201, R"({"ok":true})");
  reply.headers = {{"X-Goog-Upload-Status", "active"}, {"Set-Cookie", "a=1"}, {"set-cookie", "b=2"}};
  server.reply("POST", "/v1/things", reply);

  Request request = get(server.base_url() + "/v1/things?x=1");
  request.method = "POST";
  request.headers = {{"content-type", "application/json"}, {"X-Custom", "yes"}};
  request.body = memory_body(R"({"a":1})");
  auto answer = make_client()->send(request);

  ASSERT_TRUE(answer.has_value()) << answer.error().message;
  EXPECT_EQ(answer->status, 201);
  EXPECT_EQ(answer->body, R"({"ok":true})");
  EXPECT_EQ(answer->headers.find("x-goog-upload-status"), "active");
  EXPECT_EQ(answer->headers.find_all("SET-COOKIE").size(), 2u);
  auto received = server.requests();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].target, "/v1/things?x=1");
  EXPECT_EQ(received[0].body, R"({"a":1})");
  EXPECT_EQ(received[0].header("content-length"), "7");
  EXPECT_EQ(received[0].header("x-custom"), "yes");
}

// Each way a transfer can fail, and the kind a caller maps it by.
struct FailureCase {
  std::string name;
  ErrorKind kind;
  // Sets up the server (or a port), returns the request to send.
  std::function<Request(HttpServer& server)> arrange;
};

TEST(HttpClient, ClassifiesFailures) {
  base::testing::ClosedPort closed;
  base::testing::UnacceptedPort unaccepted;
  std::vector<FailureCase> cases = {
      {"refused", ErrorKind::connection,
       [&](HttpServer&) { return get("http://127.0.0.1:" + std::to_string(closed.port()) + "/"); }},
      {"connect deadline", ErrorKind::timeout,
       [&](HttpServer&) {
         auto request = get("http://127.0.0.1:" + std::to_string(unaccepted.port()) + "/");
         request.connect_timeout = 200ms;
         return request;
       }},
      {"stalled answer", ErrorKind::timeout,
       [](HttpServer& server) {
         auto reply = make_reply(200, "late");
         reply.stall_before_head = std::make_shared<Stall>();
         server.reply("GET", "/slow", reply);
         auto request = get(server.base_url() + "/slow");
         request.total_timeout = 300ms;
         return request;
       }},
      // The body stalls at once: only a check of Content-Length can end this before the deadline.
      {"cap by content length", ErrorKind::too_large,
       [](HttpServer& server) {
         auto reply = make_reply(200);
         reply.generated_size = 10'000'000;
         reply.stall_in_body = std::make_shared<Stall>();
         server.reply("GET", "/big", reply);
         auto request = get(server.base_url() + "/big");
         request.max_answer_bytes = 1'000'000;
         request.total_timeout = 20s;
         return request;
       }},
      // Chunked, so no length is declared; the stall after the cap shows the transfer stopped there.
      {"cap by chunks", ErrorKind::too_large,
       [](HttpServer& server) {
         auto reply = make_reply(200);
         reply.generated_size = 10'000'000;
         reply.chunked = true;
         reply.stall_after_bytes = 2'000'000;
         reply.stall_in_body = std::make_shared<Stall>();
         server.reply("GET", "/chunked", reply);
         auto request = get(server.base_url() + "/chunked");
         request.max_answer_bytes = 1'000'000;
         request.total_timeout = 20s;
         return request;
       }},
      {"malformed URL", ErrorKind::other, [](HttpServer&) { return get("http://exa mple.com:/"); }},
      {"scheme other than http", ErrorKind::other, [](HttpServer&) { return get("file:///etc/passwd"); }},
      {"header with a line break", ErrorKind::other,
       [](HttpServer& server) {
         auto request = get(server.base_url() + "/");
         request.headers = {{"X-Note", "a\r\nX-Injected: 1"}};
         return request;
       }},
      {"body shorter than declared", ErrorKind::other,
       [](HttpServer& server) {
         auto request = get(server.base_url() + "/upload");
         request.method = "POST";
         bool sent = false;
         request.body = generated_body(100, [sent](std::span<char> out) mutable -> std::expected<std::size_t, std::string> {
           if (sent) return 0;
           sent = true;
           out[0] = 'x';
           return 1;
         });
         return request;
       }},
  };
  auto client = make_client();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpServer server;
    auto result = client->send(c.arrange(server));
    ASSERT_FALSE(result.has_value()) << "status " << result->status;
    EXPECT_EQ(result.error().kind, c.kind) << result.error().message;
    EXPECT_FALSE(result.error().message.empty());
  }
}

TEST(HttpClient, TooLargeKeepsTheStatusForTheCaller) {
  HttpServer server;
  auto reply = make_reply(429, std::string(20'000, 'x'));
  reply.headers = {{"Retry-After", "7"}};
  server.reply("POST", "/limited", reply);
  auto request = get(server.base_url() + "/limited");
  request.method = "POST";
  request.max_answer_bytes = 16'384;
  auto result = make_client()->send(request);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, ErrorKind::too_large);
  ASSERT_TRUE(result.error().head.has_value());
  EXPECT_EQ(result.error().head->status, 429);
  EXPECT_EQ(result.error().head->headers.find("retry-after"), "7");
}

TEST(HttpClient, HeadIsNotHeldToTheCapByItsContentLength) {
  HttpServer server;
  auto reply = make_reply(200);
  reply.generated_size = 10'000'000;
  server.reply("GET", "/model.bin", reply);
  auto request = get(server.base_url() + "/model.bin");
  request.method = "HEAD";
  request.max_answer_bytes = 1'000;
  auto answer = make_client()->send(request);
  ASSERT_TRUE(answer.has_value()) << answer.error().message;
  EXPECT_EQ(answer->headers.find("content-length"), "10000000");
}

// Counts the body and lets a waiter know once some of it has been written.
class FirstBytesSink final : public AnswerSink {
 public:
  std::expected<Flow, std::string> write(std::string_view bytes) override {
    size += bytes.size();
    if (!told_ && size > 0) {
      told_ = true;
      written.count_down();
    }
    return Flow::more;
  }
  std::uint64_t size = 0;
  std::latch written{1};

 private:
  bool told_ = false;
};

TEST(HttpClient, StopTokenCancelsMidTransfer) {
  HttpServer server;
  auto reply = make_reply(200);
  reply.generated_size = 5'000'000;
  reply.stall_after_bytes = 100'000;
  reply.stall_in_body = std::make_shared<Stall>();
  server.reply("GET", "/model.bin", reply);
  std::stop_source stop;
  FirstBytesSink sink;
  // Stopped while the server holds the rest of the body back and once the client has written some
  // of it: on a loaded machine the stall can come before the client has read a byte.
  std::jthread canceller([&] {
    reply.stall_in_body->wait_reached();
    sink.written.wait();
    stop.request_stop();
  });
  auto request = get(server.base_url() + "/model.bin");
  request.total_timeout = 60s;  // a missed stop would show as this deadline, far beyond the test's own
  auto started = std::chrono::steady_clock::now();
  auto result = make_client()->stream(request, sink, stop.get_token());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, ErrorKind::cancelled) << result.error().message;
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_GT(sink.size, 0u);  // it was stopped mid-body, not before
}

TEST(HttpClient, RedirectsAreFollowedOnlyWhenAsked) {
  HttpServer target;
  target.reply("GET", "/there", make_reply(200, "arrived"));
  HttpServer origin;
  auto moved = make_reply(302, "see there");
  moved.headers = {{"Location", target.base_url() + "/there"}};
  origin.reply("GET", "/here", moved);
  auto client = make_client();

  auto request = get(origin.base_url() + "/here");
  request.headers = {{"Authorization", "Bearer secret-token"}, {"X-Plain", "kept"}};
  auto unfollowed = client->send(request);
  ASSERT_TRUE(unfollowed.has_value());
  EXPECT_EQ(unfollowed->status, 302);
  EXPECT_EQ(target.requests().size(), 0u);

  request.follow_redirects = true;
  auto followed = client->send(request);
  ASSERT_TRUE(followed.has_value()) << followed.error().message;
  EXPECT_EQ(followed->status, 200);
  EXPECT_EQ(followed->body, "arrived");
  // The target is another origin (another port): the credential stays behind.
  ASSERT_EQ(target.requests().size(), 1u);
  EXPECT_FALSE(target.requests()[0].header("authorization").has_value());
  EXPECT_EQ(target.requests()[0].header("x-plain"), "kept");
}

TEST(HttpClient, RedirectLoopEnds) {
  HttpServer server;
  auto loop = make_reply(307);
  loop.headers = {{"Location", "/loop"}};
  server.reply("GET", "/loop", loop);
  auto request = get(server.base_url() + "/loop");
  request.follow_redirects = true;
  auto result = make_client()->send(request);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, ErrorKind::other);
  EXPECT_EQ(server.requests().size(), 6u);  // the request and five redirects
}

// The environment names a proxy that refuses every connection; a client for loopback peers of our
// own goes around it.
TEST(HttpClient, NoProxyConnectsDirectlyDespiteTheEnvironment) {
  HttpServer server;
  server.reply("GET", "/health", make_reply(200, "ok"));
  base::testing::ClosedPort proxy;
  const std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port());
  ::setenv("http_proxy", proxy_url.c_str(), 1);
  ClientOptions direct;
  direct.no_proxy = true;
  Request health;
  health.url = server.base_url() + "/health";
  auto via_proxy = Client::create().value()->send(health);
  auto answer = Client::create(direct).value()->send(health);
  ::unsetenv("http_proxy");
  EXPECT_FALSE(via_proxy.has_value());
  ASSERT_TRUE(answer.has_value()) << answer.error().message;
  EXPECT_EQ(answer->body, "ok");
}

TEST(HttpClient, RefusesSelfSignedServer) {
  base::testing::ServerOptions options;
  options.tls = true;
  HttpServer server(options);
  server.reply("GET", "/", make_reply(200, "should not be read"));
  auto result = make_client()->send(get(server.base_url() + "/"));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, ErrorKind::connection) << result.error().message;
  EXPECT_TRUE(server.requests().empty());
}

TEST(HttpClient, ConnectToKeepsTheUrlsHostForTlsAndHeaders) {
  base::testing::ServerOptions options;
  options.tls = true;
  HttpServer server(options, "updates.example.test");
  server.reply("GET", "/feed.json", make_reply(200, "trusted"));
  const std::string route = "updates.example.test:443:127.0.0.1:" + std::to_string(server.port());

  ClientOptions trusting;
  trusting.ca_file = server.certificate_path();
  auto request = get("https://updates.example.test/feed.json");
  request.connect_to = {route};
  auto answer = make_client(trusting)->send(request);
  ASSERT_TRUE(answer.has_value()) << answer.error().message;
  EXPECT_EQ(answer->body, "trusted");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].header("host"), "updates.example.test");

  // The same route without the test's anchor: the system store does not know the certificate.
  auto refused = make_client()->send(request);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, ErrorKind::connection) << refused.error().message;

  // A name the certificate does not carry is refused even with the anchor.
  auto other = get("https://elsewhere.example.test/feed.json");
  other.connect_to = {"elsewhere.example.test:443:127.0.0.1:" + std::to_string(server.port())};
  auto mismatched = make_client(trusting)->send(other);
  ASSERT_FALSE(mismatched.has_value());
  EXPECT_EQ(mismatched.error().kind, ErrorKind::connection) << mismatched.error().message;
}

TEST(HttpClient, StallTimeoutEndsABodyThatStopsArriving) {
  HttpServer server;
  auto reply = make_reply(200);
  reply.generated_size = 1'000'000;
  reply.stall_after_bytes = 10'000;
  reply.stall_in_body = std::make_shared<Stall>();
  server.reply("GET", "/slow", reply);
  auto request = get(server.base_url() + "/slow");
  // Long enough that a loaded machine's server thread sends the head inside it; what is timed is
  // the silence after the stall.
  request.stall_timeout = 2s;
  request.total_timeout = 60s;
  HashSink sink;
  auto started = std::chrono::steady_clock::now();
  auto result = make_client()->stream(request, sink);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, ErrorKind::timeout) << result.error().message;
  EXPECT_NE(result.error().message.find("nothing received for 2000 ms"), std::string::npos) << result.error().message;
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
  ASSERT_TRUE(result.error().head.has_value());
  EXPECT_EQ(result.error().head->status, 200);
}

TEST(HttpClient, StreamsFileUploadOfKnownLength) {
  base::testing::TempDir dir;
  constexpr std::size_t kSize = 12'345'678;
  std::string content = generated_bytes(0, kSize);
  ASSERT_TRUE(base::fs::write_file_atomically(dir / "audio.wav", content).has_value());
  HttpServer server;
  server.reply("POST", "/upload", make_reply(200, "{}"));

  auto body = file_body(dir / "audio.wav");
  ASSERT_TRUE(body.has_value());
  auto request = get(server.base_url() + "/upload");
  request.method = "POST";
  request.body = *body;
  auto result = make_client()->send(request);

  ASSERT_TRUE(result.has_value()) << result.error().message;
  auto received = server.requests().at(0);
  EXPECT_EQ(received.header("content-length"), std::to_string(kSize));
  EXPECT_EQ(received.body_size, kSize);
  EXPECT_EQ(received.body_sha256, base::sha256_hex(content));
}

TEST(HttpClient, StreamsDownloadIntoSink) {
  constexpr std::uint64_t kSize = 9'000'001;
  for (bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "chunked" : "with length");
    HttpServer server;
    auto reply = make_reply(200);
    reply.generated_size = kSize;
    reply.chunked = chunked;
    server.reply("GET", "/file", reply);
    auto request = get(server.base_url() + "/file");
    request.max_answer_bytes = kSize;
    HashSink sink;
    auto head = make_client()->stream(request, sink);
    ASSERT_TRUE(head.has_value()) << head.error().message;
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(sink.size, kSize);
    EXPECT_EQ(sink.hash.finish_hex(), base::sha256_hex(generated_bytes(0, kSize)));
  }
}

// A server of one generated file that honours "Range: bytes=N-" unless told not to.
void serve_ranges(HttpServer& server, std::uint64_t size, bool honour, std::shared_ptr<Stall> stall = {},
                  std::uint64_t stall_after = 0) {
  server.on("GET", "/model.bin", [=](const base::testing::ReceivedRequest& request) {
    auto range = request.header("range");
    Reply reply = make_reply(200);
    std::uint64_t from = 0;
    if (honour && range && range->starts_with("bytes=")) {
      from = std::stoull(range->substr(6));
      if (from >= size) {
        reply.status = 416;
        reply.headers = {{"Content-Range", "bytes */" + std::to_string(size)}};
        return reply;
      }
      reply.status = 206;
      reply.headers = {{"Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(size - 1) + "/" +
                                             std::to_string(size)}};
    }
    // Generated bytes count from the answer's start; the test compares against the same slice.
    reply.body = generated_bytes(from, size - from);
    if (stall) {
      reply.body.clear();
      reply.generated_size = size - from;
      reply.stall_in_body = stall;
      reply.stall_after_bytes = stall_after;
    }
    return reply;
  });
}

TEST(HttpDownload, ResumesFromWhatTheFileHolds) {
  base::testing::TempDir dir;
  constexpr std::uint64_t kSize = 3'000'000;
  auto path = dir / "model.bin";
  auto client = make_client();
  {
    // The first attempt is cut off after a megabyte.
    HttpServer server;
    auto stall = std::make_shared<Stall>();
    serve_ranges(server, kSize, true, stall, 1'000'000);
    std::stop_source stop;
    std::jthread canceller([&] {
      stall->wait_reached();
      stop.request_stop();
    });
    auto first = download_to_file(*client, get(server.base_url() + "/model.bin"), path, stop.get_token());
    ASSERT_FALSE(first.has_value());
    EXPECT_EQ(first.error().kind, ErrorKind::cancelled);
  }
  auto kept = base::fs::read_file(path);
  ASSERT_TRUE(kept.has_value());
  ASSERT_GT(kept->size(), 0u);
  ASSERT_LE(kept->size(), 1'000'000u);
  EXPECT_TRUE(*kept == generated_bytes(0, kept->size()));

  HttpServer server;
  serve_ranges(server, kSize, true);
  auto second = download_to_file(*client, get(server.base_url() + "/model.bin"), path);
  ASSERT_TRUE(second.has_value()) << second.error().message;
  EXPECT_EQ(second->head.status, 206);
  EXPECT_EQ(server.requests().at(0).header("range"), "bytes=" + std::to_string(kept->size()) + "-");
  EXPECT_EQ(second->size, kSize);
  EXPECT_TRUE(base::fs::read_file(path).value() == generated_bytes(0, kSize));

  // Asking again finds the file complete.
  auto third = download_to_file(*client, get(server.base_url() + "/model.bin"), path);
  ASSERT_TRUE(third.has_value());
  EXPECT_EQ(third->head.status, 416);
  EXPECT_EQ(third->size, kSize);
}

TEST(HttpDownload, ServerIgnoringRangesReplacesThePartialFile) {
  base::testing::TempDir dir;
  auto path = dir / "model.bin";
  ASSERT_TRUE(base::fs::write_file_atomically(path, "stale partial bytes").has_value());
  HttpServer server;
  serve_ranges(server, 100'000, false);
  auto result = download_to_file(*make_client(), get(server.base_url() + "/model.bin"), path);
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(result->head.status, 200);
  EXPECT_TRUE(base::fs::read_file(path).value() == generated_bytes(0, 100'000));
}

TEST(HttpDownload, ErrorStatusLeavesTheFileAlone) {
  base::testing::TempDir dir;
  auto path = dir / "model.bin";
  ASSERT_TRUE(base::fs::write_file_atomically(path, "partial").has_value());
  HttpServer server;
  server.reply("GET", "/model.bin", make_reply(503, "busy"));
  auto result = download_to_file(*make_client(), get(server.base_url() + "/model.bin"), path);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->head.status, 503);
  EXPECT_EQ(base::fs::read_file(path).value(), "partial");
}

TEST(HttpDownload, ExpectedSizeRefusesWrongLengthsAndCutsAnOverrun) {
  constexpr std::uint64_t kExpected = 50'000;
  struct Case {
    const char* name;
    std::uint64_t served;
    bool chunked;
    bool announced;  // the refusal came from Content-Length, before any byte was written
  };
  for (auto c : {Case{"longer, with length", kExpected + 1, false, true},
                 Case{"shorter, with length", kExpected - 1, false, true},
                 Case{"longer, chunked", kExpected + 1, true, false}}) {
    SCOPED_TRACE(c.name);
    base::testing::TempDir dir;
    auto path = dir / "model.bin";
    HttpServer server;
    auto reply = make_reply(200);
    reply.generated_size = c.served;
    reply.chunked = c.chunked;
    server.reply("GET", "/model.bin", reply);
    std::uint64_t progress = 0;
    DownloadOptions options;
    options.expected_size = kExpected;
    options.on_progress = [&](std::uint64_t n) { progress = n; };
    auto result = download_to_file(*make_client(), get(server.base_url() + "/model.bin"), path, {}, options);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, ErrorKind::too_large);
    ASSERT_TRUE(result.error().head.has_value());
    EXPECT_EQ(result.error().head->headers.find("content-length").has_value(), c.announced);
    auto kept = base::fs::file_status_if_present(path).value();
    // Never a byte past the expected size, and only whole pieces that fit.
    std::uint64_t size = kept ? kept->size : 0;
    EXPECT_LE(size, kExpected);
    EXPECT_EQ(progress, size);
    if (c.announced) {
      EXPECT_EQ(size, 0u);
    }
  }
}

TEST(HttpClient, StallTimeoutEndsASilentBodyAndKeepsWhatArrived) {
  base::testing::TempDir dir;
  auto path = dir / "model.bin";
  HttpServer server;
  auto stall = std::make_shared<Stall>();
  serve_ranges(server, 200'000, true, stall, 70'000);
  auto request = get(server.base_url() + "/model.bin");
  request.total_timeout = 0ms;  // none: only the stall deadline ends it
  request.stall_timeout = 2s;  // a loaded machine's server thread sends the head inside it
  auto result = download_to_file(*make_client(), request, path);
  stall->release();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, ErrorKind::timeout);
  EXPECT_TRUE(result.error().head.has_value());
  auto kept = base::fs::read_file(path).value();
  EXPECT_EQ(kept.size(), 70'000u);
  EXPECT_TRUE(kept == generated_bytes(0, kept.size()));
}

TEST(HttpClient, SecretsStayOutOfMessagesAndLogs) {
  std::mutex mutex;
  std::string logged;
  base::log::ScopedSink capture([&](base::log::Level, std::string_view line) {
    std::lock_guard lock(mutex);
    logged.append(line).append("\n");
  });
  ClientOptions options;
  options.sensitive_headers = {"X-Session"};
  auto client = make_client(options);
  base::testing::ClosedPort closed;
  HttpServer server;
  auto slow = make_reply(200);
  slow.stall_before_head = std::make_shared<Stall>();
  server.reply("GET", "/slow", slow);

  const std::vector<Header> secrets = {{"Authorization", "Bearer sk-AAAA1111"},
                                       {"x-goog-api-key", "AIza-BBBB2222"},
                                       {"Cookie", "sid=CCCC3333"},
                                       {"X-Session", "DDDD4444"},
                                       {"X-Marked", "EEEE5555", true}};
  std::vector<std::string> texts;
  for (std::string url : {"http://user:FFFF6666@127.0.0.1:" + std::to_string(closed.port()) + "/x?key=GGGG7777",
                          server.base_url() + "/slow?key=GGGG7777"}) {
    auto request = get(url);
    request.headers = secrets;
    request.total_timeout = 300ms;
    auto result = client->send(request);
    ASSERT_FALSE(result.has_value());
    texts.push_back(result.error().message);
    texts.push_back(describe(request, options.sensitive_headers));
  }
  texts.push_back(logged);
  for (const auto& text : texts)
    for (std::string secret : {"AAAA1111", "BBBB2222", "CCCC3333", "DDDD4444", "EEEE5555", "FFFF6666", "GGGG7777"})
      EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in: " << text;
  EXPECT_NE(texts[1].find("Authorization: <hidden>"), std::string::npos) << texts[1];
}

}  // namespace
}  // namespace base::http
