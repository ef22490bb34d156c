// The cues' tones and the PortAudio player on a machine whose audio host offers no usable output.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "base/log/log.h"
#include "platform/sound/sound_portaudio.h"
#include "platform/sound/tone.h"

namespace platform::sound {
namespace {

int zero_crossings(const std::vector<float>& samples) {
  int n = 0;
  for (std::size_t i = 1; i < samples.size(); ++i) n += (samples[i - 1] < 0) != (samples[i] < 0);
  return n;
}

TEST(Tone, EachCueIsShortBoundedAndStartsAndEndsInSilence) {
  for (const double rate : {44100.0, 48000.0}) {
    for (const Cue cue : {Cue::start, Cue::stop}) {
      const auto samples = tone(cue, rate);
      SCOPED_TRACE(testing::Message() << "cue " << static_cast<int>(cue) << " at " << rate);
      ASSERT_GT(samples.size(), rate * 0.05);
      EXPECT_LT(samples.size(), rate * 0.15);
      // No jump at either end: a device clicks on one.
      EXPECT_EQ(samples.front(), 0.0f);
      EXPECT_NEAR(samples.back(), 0.0f, 1e-6);
      const float peak = *std::max_element(samples.begin(), samples.end(), [](float a, float b) {
        return std::fabs(a) < std::fabs(b);
      });
      EXPECT_GT(std::fabs(peak), 0.1f);
      EXPECT_LE(std::fabs(peak), 0.5f);
    }
  }
  // The start is the bright one: its pitch is well above the stop's.
  const auto start = tone(Cue::start, 48000), stop = tone(Cue::stop, 48000);
  EXPECT_GT(zero_crossings(start) / static_cast<double>(start.size()),
            2 * zero_crossings(stop) / static_cast<double>(stop.size()));
}

// The lines the player logged while it lived; destroying it waits for the cues it was handed.
std::vector<std::string> logged_while_playing(const std::string& device) {
  std::mutex mutex;
  std::vector<std::string> lines;
  base::log::ScopedSink sink([&](base::log::Level, std::string_view line) {
    std::lock_guard lock(mutex);
    lines.emplace_back(line);
  });
  {
    auto sound = portaudio_sound(device);
    sound->play(Cue::start);
    sound->play(Cue::stop);
  }
  std::lock_guard lock(mutex);
  return lines;
}

// "pz_silence" is ALSA's null device, which this test binary's ALSA configuration adds (see the
// microphone tests): it takes the samples as a sound card would, with no hardware behind it.
TEST(PortAudioSound, CuesPlayOutOnAWorkingDevice) { EXPECT_EQ(logged_while_playing("pz_silence"), std::vector<std::string>{}); }

TEST(PortAudioSound, WithoutTheDeviceEachCueIsLoggedAndDropped) {
  EXPECT_EQ(logged_while_playing("pz_no_such_device"),
            (std::vector<std::string>(2, "sound: cue not played: no output device")));
}

}  // namespace
}  // namespace platform::sound
