/*
 * Checks the bodies through their public factories, mostly by reading them with collect or
 * frames_of and comparing bytes, frame sizes and errors. The channel tests run on a fake clock, so
 * a deadline passes when the test advances the time and not by real waiting. The file tests write
 * a temporary file first and then read it back through file_body.
 */
#include "apps/api/http/body.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <thread>

#include "base/clock_fake.h"
#include "base/fs/atomic_file.h"
#include "base/testing/temp_dir.h"

namespace http {
namespace {

TEST(Body, LengthCapAllowsExactlyTheCap) {
  auto exact = limited_body(buffer_body("12345"), 5);
  EXPECT_EQ(collect(*exact).value(), "12345");
  auto over = limited_body(buffer_body("123456"), 5);
  auto r = collect(*over);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, BodyError::Kind::length_limit);
  EXPECT_EQ(r.error().message, "length limit exceeded");
}

// The frames add up to 2, 4 and then 5 bytes against a cap of 4, so the third pull fails although
// its own frame is small.
TEST(Body, CapCountsAcrossFrames) {
  auto clock = std::make_shared<base::FakeClock>();
  BodyChannel channel(clock);
  auto body = limited_body(channel.body(), 4);
  channel.send("12");
  channel.send("34");
  channel.send("5");
  channel.finish();
  EXPECT_TRUE(body->next(kNoDeadline).value().has_value());
  EXPECT_TRUE(body->next(kNoDeadline).value().has_value());
  auto third = body->next(kNoDeadline);
  ASSERT_FALSE(third.has_value());
  EXPECT_EQ(third.error().kind, BodyError::Kind::length_limit);
}

TEST(Body, ChannelReportsNothingWhenTheDeadlinePassesAndWakesOnData) {
  auto clock = std::make_shared<base::FakeClock>();
  BodyChannel channel(clock);
  auto body = channel.body();
  std::optional<Pull> first;
  std::thread reader([&] { first = body->next(clock->now() + std::chrono::seconds(5)); });
  // The reader works out its deadline from now() on its own thread. Advancing before it waits
  // could put that deadline at 10 seconds, and the join would hang.
  ASSERT_TRUE(clock->wait_for_waiters(1));
  clock->advance(std::chrono::seconds(5));
  reader.join();
  ASSERT_TRUE(first->has_value());
  EXPECT_FALSE(first->value().has_value());

  std::thread sender([&] {
    clock->wait_for_waiters(1);
    channel.send("abc");
    // Sent right behind the data: the reader has to hand out "abc" first and report the error on
    // the next pull.
    channel.fail("connection reset");
  });
  auto got = body->next(kNoDeadline);
  sender.join();
  ASSERT_TRUE(got.has_value() && got->has_value());
  EXPECT_EQ((*got)->data, "abc");
  auto err = body->next(kNoDeadline);
  ASSERT_FALSE(err.has_value());
  EXPECT_EQ(err.error().message, "connection reset");
}

// The data frames of a body up to its end or error, and the error.
std::pair<std::vector<std::string>, std::optional<BodyError>> frames_of(Body& body) {
  std::vector<std::string> frames;
  auto read = drain(body, [&](std::string_view data) { frames.emplace_back(data); });
  // The frames read before the failure are returned beside the error, which collect would not do.
  if (!read) return {frames, read.error()};
  return {frames, std::nullopt};
}

TEST(FileBody, ReadsTheLengthInChunksOfTheGivenSize) {
  base::testing::TempDir dir;
  std::string bytes(3 * 4096 + 5, '\0');
  // i * 7 alone repeats every 256 bytes and would make all full chunks equal. Adding i / 4096
  // shifts each chunk: byte 0 is 0 and byte 4096 is 28672 + 1, which is 1 as a char, so chunks in
  // the wrong order are noticed.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 4096);
  ASSERT_TRUE(base::fs::write_file_atomically(dir / "f", bytes).has_value());
  struct Case {
    std::uint64_t length;
    std::size_t chunk;
    std::vector<std::size_t> sizes;
  };
  const Case cases[] = {
      {0, 4096, {}},
      {1, 4096, {1}},
      {4095, 4096, {4095}},
      {4096, 4096, {4096}},
      {4097, 4096, {4096, 1}},
      {3 * 4096 + 5, 4096, {4096, 4096, 4096, 5}},
      {10, 3, {3, 3, 3, 1}},
  };
  for (const auto& c : cases) {
    // Opened anew for each case, since file_body takes the file over.
    auto file = base::fs::File::open(dir / "f", O_RDONLY);
    ASSERT_TRUE(file.has_value());
    auto body = file_body(std::move(*file), c.length, dir / "f", c.chunk);
    auto [frames, error] = frames_of(*body);
    EXPECT_FALSE(error.has_value()) << c.length;
    std::vector<std::size_t> sizes;
    std::string joined;
    for (const auto& f : frames) {
      sizes.push_back(f.size());
      joined += f;
    }
    EXPECT_EQ(sizes, c.sizes) << c.length << " in chunks of " << c.chunk;
    EXPECT_TRUE(joined == bytes.substr(0, c.length)) << c.length;
  }
}

// The first chunk takes 4096 of the 5000 bytes. The second asks for 4096 more where 904 are left,
// and fails as a whole, so those 904 are not delivered.
TEST(FileBody, FileShorterThanItsLengthIsAReadErrorAfterItsBytes) {
  base::testing::TempDir dir;
  ASSERT_TRUE(base::fs::write_file_atomically(dir / "f", std::string(5000, 'a')).has_value());
  auto file = base::fs::File::open(dir / "f", O_RDONLY);
  ASSERT_TRUE(file.has_value());
  auto body = file_body(std::move(*file), 9000, dir / "f");
  auto [frames, error] = frames_of(*body);
  EXPECT_EQ(frames, std::vector<std::string>{std::string(4096, 'a')});
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->kind, BodyError::Kind::read);
  EXPECT_EQ(error->message, "pread past the end " + (dir / "f").string() + ": Input/output error (errno 5)");
  auto again = body->next(kNoDeadline);
  ASSERT_FALSE(again.has_value()) << "an error repeats";
  EXPECT_EQ(again.error().message, error->message);
}

TEST(Holding, GuardLivesUntilTheBodyIsDropped) {
  auto guard = std::make_shared<int>(1);
  std::weak_ptr<int> watch = guard;
  auto body = holding(buffer_body("x"), std::move(guard));
  EXPECT_EQ(collect(*body).value(), "x");
  // The weak pointer sees the guard without keeping it alive, so the body is its one owner here.
  EXPECT_FALSE(watch.expired()) << "read to the end, but not yet dropped";
  body.reset();
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace http
