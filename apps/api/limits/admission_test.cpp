/*
 * Checks admission through its public calls: how limits are read from variables, which body cap a
 * method and path get, how request slots fill and free up, and how a stalled body is cut off.
 * Router tests put layer(a) over small handlers, so free_slots() changes as answers are made and
 * dropped. Idle tests use a fake clock that the test itself advances. Threads meet through
 * condition variables and waiter counts instead of sleeps, so the order of steps within a test
 * matters.
 */
#include "apps/api/limits/admission.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "apps/api/http/answer.h"
#include "base/clock_fake.h"

namespace limits::admission {
namespace {

using ::http::Request;
using ::http::Response;

Limits::Lookup env(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

Request request(std::string method, std::string path, std::unique_ptr<::http::Body> body = ::http::empty_body()) {
  Request r;
  r.method = std::move(method);
  r.path = std::move(path);
  r.body = std::move(body);
  return r;
}

// A gate that handlers wait on, counting who has arrived.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  int inside = 0;
  int released = 0;

  // Arrivals take tickets 0, 1, 2 and so on, and ticket t leaves once released exceeds t, so
  // handlers leave in arrival order: after one release only ticket 0 may go.
  void enter_and_wait() {
    std::unique_lock lock(m);
    int ticket = inside++;
    cv.notify_all();
    cv.wait(lock, [&] { return released > ticket; });
  }
  void wait_inside(int n) {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return inside >= n; });
  }
  void release_one() {
    std::lock_guard g(m);
    ++released;
    cv.notify_all();
  }
  void finished() {
    std::lock_guard g(m);
    ++done;
    cv.notify_all();
  }
  void wait_finished(int n) {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done >= n; });
  }
  int done = 0;
};

TEST(Admission, UploadCapAndSlotsFromTheEnvironment) {
  auto clock = base::system_clock();
  auto defaults = Admission::from(env({}), clock);
  ASSERT_TRUE(defaults.has_value());
  EXPECT_EQ((*defaults)->upload_cap(), 1'073'807'360u);
  EXPECT_EQ((*defaults)->free_slots(), 16u);
  EXPECT_EQ((*defaults)->idle_deadline(), std::chrono::seconds(30));

  // Both extremes stay at UINT64_MAX instead of wrapping: the cap has 65,536 added to the
  // configured size and the default 4 uploads give 16 slots, so plain arithmetic would overflow
  // here.
  auto max = Admission::from(env({{"QUILLO_MAX_UPLOAD_BYTES", "18446744073709551615"}}), clock);
  EXPECT_EQ((*max)->upload_cap(), UINT64_MAX);
  auto huge = Admission::from(env({{"QUILLO_UPLOAD_CONCURRENCY", "18446744073709551615"}}), clock);
  EXPECT_EQ((*huge)->free_slots(), UINT64_MAX);
  // Bytes that aren't UTF-8 fall back to the default cap here, whereas Limits::from refuses them
  // for its own variables.
  auto not_unicode = Admission::from(env({{"QUILLO_MAX_UPLOAD_BYTES", "\xff"}}), clock);
  EXPECT_EQ((*not_unicode)->upload_cap(), 1'073'807'360u);

  for (std::string bad : {"0", "ten", " 5", ""}) {
    auto a = Admission::from(env({{"QUILLO_MAX_UPLOAD_BYTES", bad}}), clock);
    ASSERT_FALSE(a.has_value()) << bad;
    EXPECT_EQ(a.error().code, transcription::ErrorCode::rate_limited);
    EXPECT_TRUE(a.error().retryable);
    EXPECT_EQ(a.error().message, "Invalid QUILLO_MAX_UPLOAD_BYTES configuration.");
  }
  // Both values are bad, and the error names the one from Limits, so those variables are checked
  // before the upload size.
  auto limit_first = Admission::from(env({{"QUILLO_MAX_UPLOAD_BYTES", "0"}, {"QUILLO_MAX_JOBS", "0"}}), clock);
  EXPECT_EQ(limit_first.error().message, "QUILLO_MAX_JOBS must be a positive integer.");
}

TEST(Admission, BodyCapByMethodAndPath) {
  auto a = Admission::create(Limits{}, 1000, Concurrency::service, base::system_clock());
  struct Case {
    std::string method, path;
    std::uint64_t cap;
  };
  // The upload cap is the configured 1000 plus 65,536, giving 66,536, and needs the exact POST
  // path: a trailing slash, a PUT or a deeper path falls back to 2,097,152.
  const Case cases[] = {
      {"POST", "/api/v1/recordings", 66'536},
      {"POST", "/api/v1/recordings/", 2'097'152},
      {"PUT", "/api/v1/recordings", 2'097'152},
      {"POST", "/api/v1/recordings/abc/upload", 2'097'152},
      {"POST", "/api/v1/transcriptions/preview", 67'141'632},
      {"GET", "/api/v1/transcriptions/preview", 2'097'152},
      {"POST", "/api/v1/transcriptions", 2'097'152},
  };
  for (const auto& c : cases) EXPECT_EQ(a->cap_for(c.method, c.path), c.cap) << c.method << " " << c.path;
}

TEST(Admission, CapIsAppliedToTheBody) {
  auto a = Admission::create(Limits{}, 10, Concurrency::service, base::system_clock());
  ::http::Router router;
  // The handler answers 200 either way and puts the byte count or the read error in its text, so
  // the cap shows up while the body is read and not as a status.
  auto reader = [](Request& r) {
    auto body = ::http::collect(*r.body);
    return ::http::plain_text(200, body ? std::to_string(body->size()) : body.error().message);
  };
  router.route("POST", "/api/v1/recordings", reader).body_limit(std::nullopt);
  router.layer(layer(a));
  // The limit is inclusive: 10 + 65,536 = 65,546 bytes pass and one byte more fails.
  auto exact = request("POST", "/api/v1/recordings", ::http::buffer_body(std::string(65'546, 'x')));
  EXPECT_EQ(router.handle(exact).body, "65546");
  auto over = request("POST", "/api/v1/recordings", ::http::buffer_body(std::string(65'547, 'x')));
  EXPECT_EQ(router.handle(over).body, "length limit exceeded");
}

TEST(Admission, SlotsFullGives429AndTheNextRequestIsAdmittedOnceOneAnswers) {
  Limits limits;
  limits.upload_concurrency = 1;  // four request slots
  auto a = Admission::create(limits, 1000, Concurrency::service, base::system_clock());
  Gate gate;
  ::http::Router router;
  router.route("GET", "/slow", [&](Request&) {
    gate.enter_and_wait();
    return ::http::plain_text(200, "slow");
  });
  router.route("GET", "/fast", [](Request&) { return ::http::plain_text(200, "fast"); });
  router.layer(layer(a));

  std::vector<std::jthread> threads;
  std::vector<int> statuses(4, 0);
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&, i] {
      auto r = request("GET", "/slow");
      statuses[i] = router.handle(r).status;
      gate.finished();
    });
  // All four handlers must be inside before the next request, or a slot might still be free and
  // /fast would get 200.
  gate.wait_inside(4);

  auto refused = request("GET", "/fast");
  auto answer = router.handle(refused);
  EXPECT_EQ(answer.status, 429);
  EXPECT_EQ(answer.headers.get("retry-after"), "30");
  EXPECT_EQ(answer.body,
            R"({"api_version":"1","error":{"code":"rate_limited","message":"Request slots are full; retry later.","retryable":true}})");

  // A release just wakes the handler; the slot comes back when its answer is made, so the test
  // waits for finished() before it tries again.
  gate.release_one();
  gate.wait_finished(1);  // one of the four has answered and freed its slot
  auto admitted = request("GET", "/fast");
  EXPECT_EQ(router.handle(admitted).status, 200);

  // The three remaining handlers must be released before threads.clear(), which joins the threads
  // and would otherwise block forever. The join also makes statuses readable without a lock.
  for (int i = 1; i < 4; ++i) gate.release_one();
  threads.clear();
  EXPECT_EQ(statuses, std::vector<int>(4, 200));
  EXPECT_EQ(a->free_slots(), 4u);
}

TEST(Admission, StreamedAnswerHoldsItsSlotUntilItsBodyIsDropped) {
  auto a = Admission::create(Limits{}, 1000, Concurrency::service, base::system_clock());
  const auto slots = a->free_slots();
  ::http::Router router;
  router.route("GET", "/stream", [](Request&) {
    return ::http::stream_answer(200, "audio/ogg", ::http::buffer_body("abc"), 3);
  });
  router.route("GET", "/memory", [](Request&) { return ::http::plain_text(200, "abc"); });
  router.layer(layer(a));

  auto get = request("GET", "/stream");
  auto answer = router.handle(get);
  ASSERT_NE(answer.stream, nullptr);
  EXPECT_EQ(a->free_slots(), slots - 1) << "the answer is still being served";
  EXPECT_EQ(::http::collect(*answer.stream).value(), "abc");
  EXPECT_EQ(a->free_slots(), slots - 1) << "read to the end, but the reader still holds the body";
  answer.stream.reset();
  EXPECT_EQ(a->free_slots(), slots);

  auto head = request("HEAD", "/stream");
  EXPECT_EQ(router.handle(head).headers.get("content-length"), "3");
  EXPECT_EQ(a->free_slots(), slots) << "a HEAD answer has no body to hold the slot";
  auto memory = request("GET", "/memory");
  // held stays alive during the check, so the freed slot can't come from its destruction.
  auto held = router.handle(memory);
  EXPECT_EQ(held.body, "abc");
  EXPECT_EQ(a->free_slots(), slots) << "an answer in memory frees its slot when it is made";
}

class IdleBodyTest : public ::testing::Test {
 protected:
  // Declaration order matters: members are initialised top to bottom, the channel takes the clock,
  // and the body takes both.
  std::shared_ptr<base::FakeClock> clock = std::make_shared<base::FakeClock>();
  ::http::BodyChannel channel{clock};
  IdleBody body{channel.body(), clock, std::chrono::seconds(30)};
};

TEST_F(IdleBodyTest, StallAfterAChunkFailsAtTheDeadline) {
  channel.send("a");
  std::optional<std::expected<std::string, ::http::BodyError>> got;
  std::thread reader([&] { got = ::http::collect(body); });
  // Waits until the reader is blocked on the clock, as advancing earlier could move time before it
  // has taken its chunk. The second wait lets it settle at 29 seconds; one more second makes
  // exactly 30.
  ASSERT_TRUE(clock->wait_for_waiters(1));
  clock->advance(std::chrono::seconds(29));
  ASSERT_TRUE(clock->wait_for_waiters(1));
  clock->advance(std::chrono::seconds(1));
  reader.join();
  ASSERT_FALSE(got->has_value());
  EXPECT_EQ(got->error().kind, ::http::BodyError::Kind::timed_out);
  EXPECT_EQ(got->error().message, "request body idle deadline");
}

TEST_F(IdleBodyTest, SlowButSteadyBodyNeverHitsTheDeadline) {
  std::mutex m;
  std::condition_variable cv;
  std::size_t frames = 0;
  std::string received;
  std::optional<::http::BodyError> error;
  bool done = false;
  std::thread reader([&] {
    for (;;) {
      auto pull = body.next(::http::kNoDeadline);
      std::lock_guard g(m);
      if (!pull) {
        error = pull.error();
        done = true;
      } else if ((*pull)->kind == ::http::Frame::Kind::end) {
        done = true;
      } else {
        received += (*pull)->data;
        ++frames;
      }
      cv.notify_all();
      if (done) return;
    }
  });
  // Lasts 120 seconds in all, four times the idle limit, with one second between chunks. Each step
  // waits for the reader to take its frame before time moves, and testing done keeps a failed
  // reader from hanging the loop.
  for (std::size_t i = 1; i <= 120; ++i) {
    channel.send("x");
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return frames == i || done; });
    lock.unlock();
    clock->advance(std::chrono::seconds(1));
  }
  channel.finish();
  reader.join();
  EXPECT_FALSE(error.has_value());
  EXPECT_EQ(received.size(), 120u);
}

TEST_F(IdleBodyTest, EmptyFramesDoNotKeepTheBodyAlive) {
  // No finish is sent, so after the five empty chunks the reader goes on waiting, and 30 seconds
  // without real data end it.
  for (int i = 0; i < 5; ++i) channel.send("");
  std::optional<std::expected<std::string, ::http::BodyError>> got;
  std::thread reader([&] { got = ::http::collect(body); });
  ASSERT_TRUE(clock->wait_for_waiters(1));
  clock->advance(std::chrono::seconds(30));
  reader.join();
  ASSERT_FALSE(got->has_value());
  EXPECT_EQ(got->error().message, "request body idle deadline");
}

TEST_F(IdleBodyTest, LateReaderFailsEvenWithDataWaiting) {
  channel.send("ready");
  channel.finish();
  // Time passes before the first read, so the idle period counts from the making of the body, and
  // an expired deadline beats data that is already queued.
  clock->advance(std::chrono::seconds(30));
  auto got = ::http::collect(body);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind, ::http::BodyError::Kind::timed_out);
}

}  // namespace
}  // namespace limits::admission
