#include "platform/microphone_fake.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(MicrophoneFake, PlaysBuffersOnlyWhileStreamRuns) {
  MicrophoneFake mic;
  mic.set_devices({{{.handle = 7, .name = "Desk", .has_input = true}, {48'000, 1, SampleFormat::i16}}});
  mic.set_default(7);
  std::vector<std::int16_t> got;
  int errors = 0;
  const std::int16_t buffer[] = {1, -2, 3};
  auto stream = mic.open(
      7, {48'000, 1, SampleFormat::i16},
      [&](const void* p, std::size_t n) {
        got.insert(got.end(), static_cast<const std::int16_t*>(p), static_cast<const std::int16_t*>(p) + n);
      },
      [&] { ++errors; });
  ASSERT_TRUE(stream.has_value());
  EXPECT_FALSE(mic.deliver(std::span(buffer)));  // built, not started
  ASSERT_TRUE((*stream)->start().has_value());
  EXPECT_TRUE(mic.deliver(std::span(buffer)));
  EXPECT_TRUE(mic.lose_device());
  stream->reset();
  EXPECT_FALSE(mic.deliver(std::span(buffer)));
  EXPECT_FALSE(mic.lose_device());
  EXPECT_EQ(got, (std::vector<std::int16_t>{1, -2, 3}));
  EXPECT_EQ(errors, 1);
}

}  // namespace
}  // namespace platform
