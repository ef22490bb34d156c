#include "apps/desktop/account/google/listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "apps/desktop/testing/oauth_stand_in/identity_stand_in.h"
#include "base/clock_fake.h"
#include "base/http/url.h"
#include "base/runtime/thread_pool.h"

namespace account::google {
namespace {

// A raw loopback client: connects, sends, and reads until the listener closes (or 10 s pass).
class Raw {
 public:
  explicit Raw(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    timeval tv{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~Raw() { ::close(fd_); }
  bool connected() const { return connected_; }
  // The result is ignored because the listener may already have dropped the connection; what
  // counts is what answer then reads.
  void send(std::string_view bytes) { (void)!::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  std::string answer() {
    std::string out;
    char buf[4096];
    for (;;) {
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      // A close, a reset and the receive timeout all end the read, so an empty string means that
      // no reply bytes came.
      if (n <= 0) return out;
      out.append(buf, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_;
  bool connected_ = false;
};

// Returns once the listener has closed the connection, so successive calls reach the attempt one
// after another.
std::string round_trip(std::uint16_t port, std::string_view bytes) {
  Raw raw(port);
  raw.send(bytes);
  return raw.answer();
}

std::string get(std::string_view target, std::string_view host) {
  return "GET " + std::string(target) + " HTTP/1.1\r\nHost: " + std::string(host) + "\r\n\r\n";
}

class Listener : public ::testing::Test {
 protected:
  // client_ is built from stand_in_ and clock_, which therefore have to be declared before it.
  Listener()
      : client_(Config{"vantel-quillo", stand_in_.options().api_key, stand_in_.options().client_id,
                       stand_in_.options().client_secret},
                Endpoints{stand_in_.base_url(), stand_in_.base_url(), stand_in_.base_url(), stand_in_.base_url()},
                Http::create(), clock_) {}

  // Starts the attempt on its own thread with an opener that hands the address to the test.
  void start(std::size_t head_limit = 8192, bool opener_answer = true) {
    // Usable once per test, since each promise can be set a single time. The port is awaited first
    // because on_listening runs before the opener is posted.
    options_.blocking = pool_;
    options_.head_limit = head_limit;
    options_.on_listening = [this](std::uint16_t p) { port_promise_.set_value(p); };
    runner_ = std::jthread([this, opener_answer](std::stop_token stop) {
      result_.set_value(run_attempt(
          client_,
          [this, opener_answer](const std::string& u) {
            url_promise_.set_value(u);
            return opener_answer;
          },
          stop, options_));
    });
    port = port_promise_.get_future().get();
    url = url_promise_.get_future().get();
    // What the real authorization page would send the browser back with.
    auto location = oauth_stand_in::authorization_redirect(url);
    ASSERT_TRUE(location);
    auto parsed = base::http::parse_url(*location);
    callback = parsed->path + "?" + parsed->query.value_or("");
    for (auto& [k, v] : form_decode(parsed->query.value_or("")))
      if (k == "state") state = v;
    host = "127.0.0.1:" + std::to_string(port);
  }

  // The future gives up its value on the first call, so a test calls this once and keeps the
  // result if it needs more than one look.
  std::expected<SignedIn, ErrorKind> result() { return result_future_.get(); }

  oauth_stand_in::IdentityStandIn stand_in_;
  std::shared_ptr<base::FakeClock> clock_ = std::make_shared<base::FakeClock>();
  std::shared_ptr<base::runtime::ThreadPool> pool_ = std::make_shared<base::runtime::ThreadPool>(2, "opener");
  Client client_;
  ListenerOptions options_;
  std::promise<std::uint16_t> port_promise_;
  std::promise<std::string> url_promise_;
  std::promise<std::expected<SignedIn, ErrorKind>> result_;
  std::future<std::expected<SignedIn, ErrorKind>> result_future_ = result_.get_future();
  // Declared after everything its thread uses. On destruction the jthread requests a stop and
  // joins while those members still exist, so a test that fails early does not leave the attempt
  // running.
  std::jthread runner_;
  std::uint16_t port = 0;
  std::string url, callback, state, host;
};

TEST_F(Listener, HostileCallbacksAreRefusedOrDroppedAndAValidOneIsThenAccepted) {
  start();
  // Takes the text from "code=" up to the first "&", so code has to be the first parameter:
  // "/callback?code=abc&state=s" gives "code=abc".
  const std::string code_part = callback.substr(callback.find("code="), callback.find('&') - callback.find("code="));
  struct Case {
    const char* name;
    std::string request;
    bool refused;  // the refusal page; otherwise dropped without a reply
  };
  // The refused requests all have a readable head and fail on method, target or host. The dropped
  // ones fail earlier, in parse_head or at the size limit. None of them may use up the attempt, or
  // the valid callback below would find no listener. In the size case "GET /callback?x=" is 16
  // bytes, so 8177 more make 8193, one over the default limit.
  const Case cases[] = {
      {"another path", get("/other?" + callback.substr(callback.find('?') + 1), host), true},
      {"host localhost", get(callback, "localhost:" + std::to_string(port)), true},
      {"POST", "POST " + callback + " HTTP/1.1\r\nHost: " + host + "\r\nContent-Length: 0\r\n\r\n", true},
      {"code and error", get(callback + "&error=access_denied", host), true},
      // The first character is swapped for one it is not, so the state differs whatever it was drawn as.
      {"wrong state", get("/callback?" + code_part + "&state=" + (state[0] == 'x' ? 'y' : 'x') + state.substr(1), host),
       true},
      {"repeated state", get(callback + "&state=" + state, host), true},
      {"code of 4,097 bytes", get("/callback?code=" + std::string(4097, 'c') + "&state=" + state, host), true},
      {"no code or error", get("/callback?state=" + state, host), true},
      {"8,193 head bytes", "GET /callback?x=" + std::string(8193 - 16, 'x'), false},
      {"two Host lines", "GET " + callback + " HTTP/1.1\r\nHost: " + host + "\r\nhost: " + host + "\r\n\r\n", false},
      {"not HTTP/1", "GET " + callback + " HTTP/2\r\nHost: " + host + "\r\n\r\n", false},
      {"not UTF-8", "GET /\xff HTTP/1.1\r\nHost: " + host + "\r\n\r\n", false},
  };
  for (const auto& c : cases) {
    const std::string answer = round_trip(port, c.request);
    if (c.refused)
      EXPECT_EQ(answer, refusal_page()) << c.name;
    else
      EXPECT_EQ(answer, "") << c.name;
  }
  // 64 idle connections do not stand in the way.
  std::vector<std::unique_ptr<Raw>> idle;
  // These send nothing, and the fake clock is not advanced, so their head deadlines do not pass
  // and they stay open beside the valid callback. They are well under the cap of 256.
  for (int i = 0; i < 64; ++i) idle.push_back(std::make_unique<Raw>(port));
  EXPECT_EQ(round_trip(port, get(callback, host)), success_page());
  auto r = result();
  ASSERT_TRUE(r.has_value()) << static_cast<int>(r.error());
  EXPECT_EQ(r->session.uid, "uid-ann");
  // The listener is gone once the callback was taken.
  EXPECT_FALSE(Raw(port).connected());
}

TEST_F(Listener, AHeadWithoutItsBlankLineWithinTheLimitIsDropped) {
  start(512);
  // The last header alone fills the 512 bytes, so the limit is passed whatever the callback's
  // length. The request after it shows that the attempt is still open.
  EXPECT_EQ(round_trip(port, "GET " + callback + " HTTP/1.1\r\nHost: " + host + "\r\nX: " + std::string(512, 'x')), "");
  EXPECT_EQ(round_trip(port, get(callback, host)), success_page());
  EXPECT_TRUE(result().has_value());
}

TEST_F(Listener, AccessDeniedCancels) {
  start();
  // The browser sees the refusal page, yet the matching state makes this callback final: the
  // attempt ends as cancelled instead of waiting for another.
  EXPECT_EQ(round_trip(port, get("/callback?error=access_denied&state=" + state, host)), refusal_page());
  EXPECT_EQ(result().error(), ErrorKind::cancelled);
}

TEST_F(Listener, StopCancelsTheWait) {
  start();
  runner_.request_stop();
  EXPECT_EQ(result().error(), ErrorKind::cancelled);
}

TEST_F(Listener, StopDuringTheExchangeAbandonsIt) {
  auto stall = std::make_shared<base::testing::Stall>();
  // The token reply is held before its head, so the exchange cannot finish by itself. wait_reached
  // makes sure it is under way before the stop, and the result is read before release, which shows
  // that the exchange was abandoned and not completed.
  auto held = base::testing::make_reply(200, "{}");
  held.stall_before_head = stall;
  stand_in_.replace(oauth_stand_in::Endpoint::token, held);
  start();
  EXPECT_EQ(round_trip(port, get(callback, host)), success_page());  // answered before the exchange
  stall->wait_reached();
  runner_.request_stop();
  EXPECT_EQ(result().error(), ErrorKind::cancelled);
  stall->release();
}

TEST_F(Listener, TheDeadlineEndsTheWait) {
  start();
  // Lands exactly on the deadline, which already counts as passed. Advancing the clock wakes
  // nobody; the loop notices at its next look, about a quarter of a second later at most.
  clock_->advance(std::chrono::seconds(180));
  EXPECT_EQ(result().error(), ErrorKind::timed_out);
}

TEST_F(Listener, AnOpenerThatFailsMakesTheAttemptUnavailable) {
  // The opener still hands over the address before it answers false, so start does not hang
  // waiting for it.
  start(8192, false);
  EXPECT_EQ(result().error(), ErrorKind::unavailable);
}

TEST(ParseHead, HostLineRules) {
  EXPECT_EQ(parse_head("GET /a HTTP/1.1\r\nHOST:  127.0.0.1:80 \r\n\r\n")->host, "127.0.0.1:80");
  // "X-Host" is a different name, so this head has no Host line at all.
  EXPECT_FALSE(parse_head("GET /a HTTP/1.1\r\nX-Host: h\r\n\r\n"));
  EXPECT_FALSE(parse_head("GET  /a HTTP/1.1\r\nHost: h\r\n\r\n"));  // two spaces: four parts
  EXPECT_EQ(parse_head("GET /a HTTP/1.0\r\nHost: h\r\n\r\n")->method, "GET");
}

}  // namespace
}  // namespace account::google
