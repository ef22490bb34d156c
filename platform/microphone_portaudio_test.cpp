#include "platform/microphone_portaudio.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// Whatever this machine has: listing works, and every input device offers a
// configuration a recording can use.
TEST(PortAudioMicrophone, ListsDevicesWithUsableDefaults) {
  auto mic = PortAudioMicrophone::create();
  ASSERT_TRUE(mic.has_value()) << mic.error();
  auto devices = (*mic)->devices();
  ASSERT_TRUE(devices.has_value()) << devices.error();
  for (const InputDevice& d : *devices) {
    if (!d.has_input) continue;
    auto config = (*mic)->default_config(d.handle);
    ASSERT_TRUE(config.has_value()) << d.name.value_or("?") << ": " << config.error();
    EXPECT_GT(config->sample_rate, 0u);
    EXPECT_GE(config->channels, 1);
    EXPECT_LE(config->channels, 2);
  }
  if (auto d = (*mic)->default_input()) {
    EXPECT_TRUE(d->has_input);
  }
  EXPECT_EQ((*mic)->permission(), authorized);
  EXPECT_EQ((*mic)->request_permission(), authorized);
}

}  // namespace
}  // namespace platform
