#include "apps/api/http/body.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/clock_fake.h"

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
  ASSERT_TRUE(clock->wait_for_waiters(1));
  clock->advance(std::chrono::seconds(5));
  reader.join();
  ASSERT_TRUE(first->has_value());
  EXPECT_FALSE(first->value().has_value());

  std::thread sender([&] {
    clock->wait_for_waiters(1);
    channel.send("abc");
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

}  // namespace
}  // namespace http
