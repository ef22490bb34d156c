/*
 * Drives relay() against a router with a few small routes and a store opened in a temporary
 * directory. Each test sends a request along with a prepared response (status 299, body
 * "prepared") and looks at what relay() left or replaced. send() reads a streamed body to its end,
 * while relay_only() hands the stream over untouched, so a test can see when bytes are pulled. The
 * context's body limit is lowered so that tiny answers reach both sides of it.
 */
#include "apps/desktop/ipc/relay.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <expected>
#include <stdexcept>
#include <vector>

#include "apps/api/http/answer.h"
#include "apps/desktop/capture/capture_fixture.h"
#include "apps/desktop/ipc/security.h"
#include "base/clock_fake.h"
#include "base/testing/temp_dir.h"

namespace shell {
namespace {

using platform::shell::SchemeRequest;
using platform::shell::SchemeResponse;

// Goes into RelayContext::body_limit. The limit is inclusive: the tests expect 64 bytes to pass
// and 65 to be refused.
constexpr std::uint64_t kLimit = 64;
// Well formed, so base::Uuid::parse takes it. The router's audio route answers 200 for this id and
// 404 for others, which shows whether the id reached the route unchanged.
const std::string kId = "01234567-89ab-cdef-0123-456789abcdef";

// A streamed answer body of `chunks` chunks of `size` bytes ('a', 'b', ...), each made only when
// pulled; `pulls` counts the pulls, the end included.
class CountingBody final : public http::Body {
 public:
  // The counter is shared because the body is moved into the answer, out of the test's reach,
  // while the fixture still has to read the count.
  CountingBody(int chunks, std::size_t size, std::shared_ptr<int> pulls)
      : chunks_(chunks), size_(size), pulls_(std::move(pulls)) {}
  // With three chunks the calls give "a", "b", "c" and then the empty frame that ends the body, so
  // reading to the end takes four pulls. The count goes up before the end is tested, and further
  // calls repeat the end.
  http::Pull next(base::Clock::Instant) override {
    ++*pulls_;
    if (made_ == chunks_) return http::Frame{};
    // made_ is read before it goes up, so the first chunk is 'a'. From made_ = 26 on the bytes are
    // no longer letters ('a' + 26 is '{'), which is why long bodies are compared by size.
    return http::Frame{http::Frame::Kind::data, std::string(size_, static_cast<char>('a' + made_++)), {}};
  }

 private:
  const int chunks_;
  const std::size_t size_;
  std::shared_ptr<int> pulls_;
  int made_ = 0;
};

// A page's request body given in the chunks listed; an entry holding an error breaks it off there.
class PageChunks final : public platform::shell::BodyStream {
 public:
  explicit PageChunks(std::vector<std::expected<std::string, std::string>> chunks) : chunks_(std::move(chunks)) {}
  // An empty string means the end, so an empty entry in the list would look like the end too. The
  // index moves on even when the entry is an error: a read after the error gives the next entry or
  // the end, not the error again.
  std::expected<std::string, std::string> read() override {
    if (next_ == chunks_.size()) return std::string();
    return chunks_[next_++];
  }

 private:
  std::vector<std::expected<std::string, std::string>> chunks_;
  std::size_t next_ = 0;
};

// GoogleTest builds a new fixture object for each test, so pull counts and recordings do not carry
// over from one to the next.
class RelayTest : public testing::Test {
 protected:
  void SetUp() override {
    auto router = std::make_shared<http::Router>();
    // Gives the request back: the body as the answer's body, the rest in x-seen. When the body
    // breaks off, the route itself still answers 201 with the marker text.
    router->route("POST", "/api/v1/echo", [](http::Request& r) {
      auto body = http::collect(*r.body);
      http::Headers h;
      h.add("x-seen", r.method + " " + r.path + "?" + r.query + " " + std::string(r.headers.get("x-test")));
      return http::Response(201, h, body.value_or("<body failed>"));
    });
    // The query is the size as a bare number: "?65" answers 65 bytes, held whole in the response
    // rather than streamed.
    router->route("GET", "/api/v1/big", [](http::Request& r) {
      return http::Response(200, {}, std::string(std::stoul(r.query), 'b'));
    });
    // The exception must not reach the caller of relay(); the route table expects it to come out
    // as a 503.
    router->route("GET", "/api/v1/throws", [](http::Request&) -> http::Response { throw std::runtime_error("boom"); });
    // "?N" streams N one-byte chunks with their length announced, "?Nu" without it, "?Ns" announces
    // N and sends one byte less.
    router->route("GET", "/api/v1/streamed", [this](http::Request& r) {
      // stoul stops at the first character that is not a digit, so "64u" gives 64 and the letter
      // is left for back(). Without a letter, back() is a digit and matches neither kind.
      const auto n = std::stoul(r.query);
      const char kind = r.query.back();
      // "?5s" announces 5 bytes but sends 4, the body that ends before its announced length.
      const int sent = static_cast<int>(kind == 's' ? n - 1 : n);
      auto body = std::make_unique<CountingBody>(sent, 1, pulls_);
      std::optional<std::uint64_t> length;
      // An empty length means the size is not known beforehand, so the limit can only take effect
      // while the body is being read.
      if (kind != 'u') length = n;
      return http::stream_answer(200, "audio/wav", std::move(body), length);
    });
    // The text "api-audio" marks an answer from the router, so a test can tell it from audio
    // served by the native store.
    router->route("GET", "/api/v1/recordings/{id}/audio", [](http::Request& r) {
      http::Headers h;
      h.add("content-type", "audio/wav");
      return http::Response(r.param("id") == kId ? 200 : 404, h, "api-audio");
    });
    auto store = storage::Store::open(dir_ / "native", base::system_clock());
    // A fatal failure in SetUp makes GoogleTest skip the test's body, so no test goes on to use an
    // empty context_.
    ASSERT_TRUE(store.has_value());
    capture::Environment env;
    env.microphone = capture::stereo_microphone();
    env.clock = std::make_shared<base::FakeClock>();
    context_.emplace(RelayContext{router, capture::Capture(*store, env), *store, kLimit});
  }

  // The relay's answer as the shell gives it to the page, with a streamed body read to its end.
  SchemeResponse send(std::string method, std::string uri, platform::shell::HeaderList headers = {},
                      std::unique_ptr<platform::shell::BodyStream> body = nullptr) {
    SchemeResponse response = relay_only(std::move(method), std::move(uri), std::move(headers), std::move(body));
    if (response.stream) {
      auto bytes = platform::shell::read_all(*response.stream);
      // A broken stream becomes readable text in the body, so a failed comparison prints the
      // reason.
      response.body = bytes ? std::move(*bytes) : "<stream broke: " + bytes.error() + ">";
      response.stream.reset();
    }
    return response;
  }
  // The relay's answer as it leaves the relay, a streamed body not yet read.
  SchemeResponse relay_only(std::string method, std::string uri, platform::shell::HeaderList headers = {},
                            std::unique_ptr<platform::shell::BodyStream> body = nullptr) {
    // No route here answers 299, so that status in a result shows that the relay left the prepared
    // response alone.
    SchemeResponse response{299, {{"x-prepared", "1"}}, "prepared"};
    SchemeRequest request{"main", std::move(method), std::move(uri), std::move(headers), std::move(body)};
    relay(*context_, request, response);
    return response;
  }

  // Declared before context_ and therefore destroyed after it: the store is gone before its
  // directory object is.
  base::testing::TempDir dir_;
  // Optional because the context needs an opened store, which exists only once SetUp has run.
  std::optional<RelayContext> context_;
  std::shared_ptr<int> pulls_ = std::make_shared<int>(0);
};

// One GET per row, with the expected status and body. The two "/api/other" rows that differ only
// in origin show the order of the checks: a foreign origin gives 403 even where no route would
// answer, while without an origin the same path keeps the prepared response.
TEST_F(RelayTest, OriginAndRouteTable) {
  const std::string local = "pellwick://localhost";
  struct Case {
    std::string uri;
    // nullopt sends no Origin header, "" sends an empty one. The two differ: for the same address
    // the first is answered with 200, the second with 403.
    std::optional<std::string> origin;
    int status;
    std::string body;
  };
  // An origin has to match the local one to the letter: a port, an empty port, a trailing control
  // character or the http spelling each give 403. The address is held to the same rule, even when
  // the Origin header is right or absent.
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
      {local + "/api/v1/big?3", "http://pellwick.localhost", 403, std::string(security::kUntrusted)},
      {local + "/api/v1/big?3", "pellwick://localhost:", 403, std::string(security::kUntrusted)},
      {"http://pellwick.localhost/api/v1/big?3", local, 403, std::string(security::kUntrusted)},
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
    // The wording of a 404 is the router's own, so only its status is compared.
    if (c.status != 404) {
      EXPECT_EQ(response.body, c.body);
    }
  }
}

// The query must arrive as spelled and the fragment must not arrive at all. The header is sent as
// "X-Test" and looked up as "x-test", so its name has to be found whatever its case.
TEST_F(RelayTest, ApiRequestKeepsMethodPathQueryHeadersAndBody) {
  auto response = send("POST", "pellwick://localhost/api/v1/echo?a=1&b=2#frag", {{"X-Test", "yes"}},
                       platform::shell::bytes_stream("payload"));
  EXPECT_EQ(response.status, 201);
  EXPECT_EQ(response.body, "payload");
  ASSERT_FALSE(response.headers.empty());
  bool seen = false;
  // Searched by name, because the answer may carry other headers and their order does not matter
  // here.
  for (const auto& [name, value] : response.headers) {
    if (name == "x-seen") seen = value == "POST /api/v1/echo?a=1&b=2 yes";
  }
  EXPECT_TRUE(seen);
}

// The id is known to both sides, the store and the router's audio route. The body tells who
// answered: it must equal the store's audio, not "api-audio".
TEST_F(RelayTest, SavedAudioComesFromTheNativeStoreFirst) {
  auto id = *base::Uuid::parse(kId);
  // No samples are appended: a recording that has only been created already counts as present in
  // the store.
  auto journal = context_->store.create(id, "en", 16'000, 1);
  ASSERT_TRUE(journal.has_value()) << journal.error();
  auto response = send("GET", "pellwick://localhost/native/audio/" + kId);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, context_->store.audio(id).value());
  // The whole list is compared, so an additional header or another order fails as well.
  EXPECT_EQ(response.headers, (platform::shell::HeaderList{{"Content-Type", "audio/wav"}, {"Cache-Control", "no-store"}}));

  // A fresh id is in neither place: the store has no recording, the request falls through to the
  // router, and its 404 must reach the page.
  auto other = base::Uuid::v4().to_string();
  EXPECT_EQ(send("GET", "pellwick://localhost/native/audio/" + other).status, 404);  // the router's status
}


TEST_F(RelayTest, StreamedAnswerIsHandedOnUnreadAndPulledAsThePageReads) {
  auto response = relay_only("GET", "pellwick://localhost/api/v1/streamed?3");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.headers, (platform::shell::HeaderList{{"content-type", "audio/wav"}, {"content-length", "3"}}));
  ASSERT_TRUE(response.stream);
  EXPECT_EQ(response.length, 3u);
  // The status, headers and length above are known before the body has been asked for a single
  // chunk.
  EXPECT_EQ(*pulls_, 0);  // nothing collected on the way
  // One read costs one pull, so nothing is fetched ahead of the page. The remaining two chunks
  // follow in the read below.
  EXPECT_EQ(response.stream->read(), "a");
  EXPECT_EQ(*pulls_, 1);
  EXPECT_EQ(platform::shell::read_all(*response.stream), "bc");
}

// The limit is 64. "65" announces its length, so it is refused with 503 before a chunk is sent.
// "65u" announces none: status 200 has already been given when the 65th byte comes, and all that
// is left is to break the stream off with an error.
TEST_F(RelayTest, StreamedAnswerLimits) {
  struct Case {
    std::string query;
    int status;
    // The expected outcome of reading the body. An error with empty text asks only that reading
    // fails, whatever the message.
    std::expected<std::string, std::string> body;
  };
  const Case cases[] = {
      {"64", 200, std::string(64, 'x')},
      {"64u", 200, std::string(64, 'x')},
      {"65", 503, "Backend unavailable."},  // refused before it starts
      {"65u", 200, std::unexpected("length limit exceeded")},  // broken off where it passes the limit
      {"5s", 200, std::unexpected("")},  // shorter than announced: broken off, never ended short
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    auto response = relay_only("GET", "pellwick://localhost/api/v1/streamed?" + c.query);
    EXPECT_EQ(response.status, c.status);
    // A refusal has its text in response.body and no stream, so that is the starting value; a
    // streamed answer replaces it.
    std::expected<std::string, std::string> body = response.body;
    if (response.stream) body = platform::shell::read_all(*response.stream);
    if (c.body) {
      ASSERT_TRUE(body.has_value()) << body.error();
      // The streamed chunks count 'a', 'b', ...: only their number is checked.
      EXPECT_EQ(body->size(), c.body->size());
      if (c.status != 200) {
        EXPECT_EQ(*body, *c.body);
      }
    } else {
      ASSERT_FALSE(body.has_value());
      if (!c.body.error().empty()) {
        EXPECT_EQ(body.error(), c.body.error());
      }
    }
  }
}

// The echo route joins "pay", "lo" and "ad" again, so the borders between the page's chunks must
// not show in the result.
TEST_F(RelayTest, RequestBodyIsPulledByTheRouterChunkByChunk) {
  auto response = send("POST", "pellwick://localhost/api/v1/echo", {},
                       std::make_unique<PageChunks>(std::vector<std::expected<std::string, std::string>>{"pay", "lo", "ad"}));
  EXPECT_EQ(response.status, 201);
  EXPECT_EQ(response.body, "payload");
}

// The route's own answer would be 201 with "<body failed>". The page must get the 400 instead,
// since the route worked on a body that was cut short.
TEST_F(RelayTest, RequestBodyThatBreaksOffIsRefused) {
  auto response = send("POST", "pellwick://localhost/api/v1/echo", {},
                       std::make_unique<PageChunks>(std::vector<std::expected<std::string, std::string>>{
                           "pay", std::unexpected("connection reset")}));
  EXPECT_EQ(response.status, 400);
  EXPECT_EQ(response.body, "The request body could not be read.");
  EXPECT_EQ(response.headers, (platform::shell::HeaderList{{"content-type", "text/plain; charset=utf-8"}}));
}

TEST_F(RelayTest, NativeAudioAnswersOneByteRange) {
  auto id = *base::Uuid::parse(kId);
  auto journal = context_->store.create(id, "en", 16'000, 1);
  ASSERT_TRUE(journal.has_value()) << journal.error();
  std::vector<std::int16_t> samples(100);
  // The cast wraps modulo 65536: sample 5 is 39595, stored as -25941. Because the factor is odd,
  // the first 65536 samples all differ, so a slice taken at a wrong offset does not match.
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>(i * 7919);
  ASSERT_TRUE(journal->append(samples).has_value());
  ASSERT_TRUE(journal->commit().has_value());
  const std::string file = context_->store.audio(id).value();
  const std::string size = std::to_string(file.size());
  // The index of the last byte, not the size, because both ends of a byte range are inclusive.
  const std::uint64_t end = file.size() - 1;

  struct Case {
    std::string range;
    int status;
    std::uint64_t first, last;  // of the file, for 206 and 200
  };
  // A range that can be met in part is cut to the file, and one that starts past the end gives
  // 416. A header that is not a single well-formed byte range is ignored, and the whole file comes
  // with 200.
  const Case cases[] = {
      {"bytes=0-9", 206, 0, 9},
      {"bytes=10-", 206, 10, end},
      {"bytes=-5", 206, end - 4, end},
      {"bytes=100-999999999", 206, 100, end},  // clamped to the end
      {"bytes=-999999999", 206, 0, end},
      {"bytes=999999999-", 416, 0, 0},  // past the end
      {"bytes=5-2", 200, 0, end},       // malformed: the whole file
      {"bytes=0-1,4-5", 200, 0, end},   // several ranges: the whole file
      {"items=0-1", 200, 0, end},
      {"bytes=x-", 200, 0, end},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    auto response = send("GET", "pellwick://localhost/native/audio/" + kId, {{"Range", c.range}});
    EXPECT_EQ(response.status, c.status);
    platform::shell::HeaderList headers{{"Content-Type", "audio/wav"}, {"Cache-Control", "no-store"}};
    // A 416 names only the file's size, and carries no content type and no body. Its first and
    // last mean nothing, so the loop goes on before they are used.
    if (c.status == 416) {
      EXPECT_EQ(response.headers, (platform::shell::HeaderList{{"Content-Range", "bytes */" + size},
                                                               {"Cache-Control", "no-store"}}));
      EXPECT_EQ(response.body, "");
      continue;
    }
    // Added last, because the lists are compared in order and the relay puts this header after the
    // two fixed ones.
    if (c.status == 206)
      headers.emplace_back("Content-Range", fmt::format("bytes {}-{}/{}", c.first, c.last, size));
    EXPECT_EQ(response.headers, headers);
    // Inclusive ends need the + 1: 0-9 is ten bytes, and "bytes=-5" covers end - 4 to end, which
    // is five.
    EXPECT_EQ(response.body, file.substr(c.first, c.last - c.first + 1));
  }
}

TEST_F(RelayTest, NativeAudioIsStreamedFromTheFile) {
  auto id = *base::Uuid::parse(kId);
  auto journal = context_->store.create(id, "en", 16'000, 1);
  ASSERT_TRUE(journal.has_value()) << journal.error();
  // 70,000 samples of two bytes are 140,000 bytes, above the 131,072 asserted further down.
  std::vector<std::int16_t> samples(70'000);  // more than one chunk read from disk
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>(i * 7919);
  ASSERT_TRUE(journal->append(samples).has_value());
  ASSERT_TRUE(journal->commit().has_value());
  const std::string on_disk = context_->store.audio(id).value();
  // Holds the test to its premise: with a smaller file the first read could return everything, and
  // the check for reading in parts would fail for the wrong reason.
  ASSERT_GT(on_disk.size(), 131'072u);

  auto response = relay_only("GET", "pellwick://localhost/native/audio/" + kId);
  ASSERT_TRUE(response.stream);
  EXPECT_EQ(response.length, on_disk.size());
  auto first = response.stream->read();
  ASSERT_TRUE(first.has_value());
  EXPECT_LT(first->size(), on_disk.size());  // read in parts, not whole
  // Goes on where the first read stopped. The two parts together must equal the file, so no byte
  // may be lost or repeated at the border between reads.
  auto rest = platform::shell::read_all(*response.stream);
  ASSERT_TRUE(rest.has_value()) << rest.error();
  EXPECT_EQ(*first + *rest, on_disk);
}

}  // namespace
}  // namespace shell
