/*
 * Sends requests through a router to a route that streams a scripted source, then reads the answer
 * as a relay would and compares frames, headers and errors. Script holds what the source will
 * yield and records what happened to it, ScriptedBody plays it back, and read_all collects what
 * arrives. The route and the body refer to the script without owning it, so a test declares its
 * script before the router and the answer, and it outlives both.
 */
#include "apps/api/http/answer.h"

#include <gtest/gtest.h>

#include "apps/api/http/router.h"

namespace http {
namespace {

// A source that hands out its frames as they are asked for, then its end or its error. It records
// how often it was pulled and whether it is still alive, so a test sees what the router did to it.
struct Script {
  std::vector<std::string> frames;
  std::optional<std::string> error;
  int pulls = 0;
  bool alive = false;
};

class ScriptedBody final : public Body {
 public:
  // Sets alive here and clears it in the destructor, so a test can see the body's release from
  // outside after handing over ownership.
  explicit ScriptedBody(Script& script) : script_(script) { script_.alive = true; }
  ~ScriptedBody() override { script_.alive = false; }

  Pull next(base::Clock::Instant) override {
    // Counts the pulls that give the end or the error too, so zero proves the source was not
    // touched at all.
    ++script_.pulls;
    if (next_ < script_.frames.size()) return Frame{Frame::Kind::data, script_.frames[next_++], {}};
    if (script_.error) return std::unexpected(BodyError{BodyError::Kind::read, *script_.error});
    // A default frame marks the end. An empty data frame does not, which is why a script may hold
    // "" between other frames.
    return Frame{};
  }

 private:
  Script& script_;
  std::size_t next_ = 0;
};

Router streaming(Script& script, std::optional<std::uint64_t> length) {
  Router router;
  // The length is captured by value because the route outlives this call and its parameter; the
  // script is captured by reference so the test sees the counts.
  router.route("GET", "/s", [&script, length](Request&) {
    return stream_answer(200, "audio/ogg", std::make_unique<ScriptedBody>(script), length);
  });
  return router;
}

Response send(const Router& router, std::string method) {
  Request r;
  r.method = std::move(method);
  r.path = "/s";
  return router.handle(r);
}

// What a relay reads: the data frames as they come, then the end or an error.
struct Read {
  std::vector<std::string> frames;
  std::optional<BodyError> error;
};

Read read_all(Response& answer) {
  Read out;
  // Works for streamed and in-memory answers alike, and takes the body out of the answer, so an
  // answer can be read this way once.
  auto body = take_body(answer);
  // Each view is copied into a string, so the frames remain valid after the body is gone. Frames
  // that came before an error are kept.
  auto read = drain(*body, [&](std::string_view data) { out.frames.emplace_back(data); });
  if (!read) out.error = read.error();
  return out;
}

TEST(StreamAnswer, ReaderGetsTheSourceFramesAndAnyBrokenLengthAsAnError) {
  struct Case {
    const char* what;
    std::vector<std::string> frames;
    std::optional<std::string> error;
    // Given separately from the frames, so that a case can announce a length its source does not
    // keep.
    std::optional<std::uint64_t> length;
    std::vector<std::string> read;  // frames the reader gets, boundaries kept
    std::string read_error;         // empty: the body ends cleanly
  };
  // The uneven chunks add up to 2 + 0 + 3 + 1 = 6 and end cleanly. In the last case "abc" leaves 2
  // of 5 bytes, so "def" is withheld whole and not cut to fit.
  const Case cases[] = {
      {"known length, one frame", {"hello"}, {}, 5, {"hello"}, ""},
      {"known length, uneven chunks", {"ab", "", "cde", "f"}, {}, 6, {"ab", "", "cde", "f"}, ""},
      {"known length zero", {}, {}, 0, {}, ""},
      {"unknown length", {"ab", "cd"}, {}, std::nullopt, {"ab", "cd"}, ""},
      {"source fails mid-stream", {"ab", "cd"}, "disk gone", 10, {"ab", "cd"}, "disk gone"},
      {"source fails, unknown length", {"ab"}, "disk gone", std::nullopt, {"ab"}, "disk gone"},
      {"source ends short of its length", {"abc"}, {}, 5, {"abc"}, "body ended before its announced length"},
      {"source runs past its length", {"abc", "def"}, {}, 5, {"abc"}, "body runs past its announced length"},
  };
  for (const auto& c : cases) {
    // A fresh script for each case starts the pull count at 0 again.
    Script script{.frames = c.frames, .error = c.error};
    auto router = streaming(script, c.length);
    auto answer = send(router, "GET");
    EXPECT_EQ(answer.status, 200) << c.what;
    EXPECT_EQ(answer.headers.get("content-type"), "audio/ogg") << c.what;
    // Checks for presence, so the case of length zero must still carry the header.
    EXPECT_EQ(answer.headers.has("content-length"), c.length.has_value()) << c.what;
    if (c.length) {
      EXPECT_EQ(answer.headers.get("content-length"), std::to_string(*c.length)) << c.what;
    }
    EXPECT_EQ(script.pulls, 0) << c.what << ": nothing is read before the relay asks";
    ASSERT_NE(answer.stream, nullptr) << c.what;
    EXPECT_TRUE(answer.body.empty()) << c.what;

    auto read = read_all(answer);
    EXPECT_EQ(read.frames, c.read) << c.what;
    if (c.read_error.empty()) {
      EXPECT_FALSE(read.error.has_value()) << c.what << ": " << read.error->message;
    } else {
      ASSERT_TRUE(read.error.has_value()) << c.what;
      EXPECT_EQ(read.error->kind, BodyError::Kind::read) << c.what;
      EXPECT_EQ(read.error->message, c.read_error) << c.what;
    }
  }
}

TEST(StreamAnswer, HeadKeepsTheHeadersAndDropsTheSourceUnread) {
  Script script{.frames = {"hello"}, .error = std::nullopt};
  auto router = streaming(script, 5);
  // The one route is registered for GET, so the router answers HEAD from it: the handler runs and
  // its headers stay, including the length of a body that is not sent.
  auto head = send(router, "HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.headers.get("content-type"), "audio/ogg");
  EXPECT_EQ(head.headers.get("content-length"), "5");
  EXPECT_EQ(head.stream, nullptr);
  EXPECT_TRUE(head.body.empty());
  EXPECT_EQ(script.pulls, 0);
  EXPECT_FALSE(script.alive) << "the source is let go when the HEAD answer is made";
}

TEST(StreamAnswer, TakeBodyReadsBytesInMemoryTheSameWay) {
  auto answer = plain_text(200, "in memory");
  auto read = read_all(answer);
  // Bytes held in memory arrive as a single frame, so a reader needs no second path for them.
  EXPECT_EQ(read.frames, std::vector<std::string>{"in memory"});
  EXPECT_FALSE(read.error.has_value());
  EXPECT_TRUE(answer.body.empty()) << "the body was handed over, not copied";
}

}  // namespace
}  // namespace http
