#include "platform/microphone_portaudio.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <limits>
#include <mutex>
#include <optional>
#include <string>

#include "base/testing/temp_dir.h"
#include "base/testing/wait.h"

namespace platform {
namespace {

// A machine without a sound card (as CI is) offers PortAudio no device at all, so the tests bring
// their own: ALSA reads $XDG_CONFIG_HOME/alsa/asoundrc when PortAudio first loads its
// configuration, and the file here adds ALSA's null device, which captures without any hardware,
// and a device that can only play. Set before any test starts PortAudio, since ALSA keeps the
// configuration it loaded for the life of the process.
constexpr const char* kSilence = "pz_silence";
constexpr const char* kSpeaker = "pz_speaker";
constexpr const char* kAsoundrc =
    "pcm.pz_silence { type null }\n"
    "pcm.pz_speaker { type asym playback.pcm \"pz_silence\" }\n";

class AlsaDevices : public ::testing::Environment {
 public:
  void SetUp() override {
    folder_.emplace("pz-alsa");
    std::filesystem::create_directory(*folder_ / "alsa");
    std::ofstream(*folder_ / "alsa" / "asoundrc") << kAsoundrc;
    if (const char* before = std::getenv("XDG_CONFIG_HOME")) before_ = before;
    ::setenv("XDG_CONFIG_HOME", folder_->path().c_str(), 1);
  }
  void TearDown() override {
    if (before_) ::setenv("XDG_CONFIG_HOME", before_->c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
    folder_.reset();
  }

 private:
  std::optional<base::testing::TempDir> folder_;
  std::optional<std::string> before_;
};
[[maybe_unused]] ::testing::Environment* const kAlsaDevices = ::testing::AddGlobalTestEnvironment(new AlsaDevices);

// The microphone, and our two devices among whatever else this machine has.
class PortAudioMicrophoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto created = PortAudioMicrophone::create();
    ASSERT_TRUE(created.has_value()) << created.error();
    mic = std::move(*created);
    auto devices = mic->devices();
    ASSERT_TRUE(devices.has_value()) << devices.error();
    for (const InputDevice& d : *devices) {
      if (d.name == kSilence) silence = d;
      if (d.name == kSpeaker) speaker = d;
    }
    ASSERT_TRUE(silence.has_value());
    ASSERT_TRUE(speaker.has_value());
  }

  std::unique_ptr<PortAudioMicrophone> mic;
  std::optional<InputDevice> silence, speaker;
};

// Listing works, every input device offers a configuration a recording can use, and ours are told
// apart by whether they capture.
TEST_F(PortAudioMicrophoneTest, ListsDevicesWithUsableDefaults) {
  auto devices = mic->devices();
  ASSERT_TRUE(devices.has_value()) << devices.error();
  for (const InputDevice& d : *devices) {
    if (!d.has_input) continue;
    auto config = mic->default_config(d.handle);
    ASSERT_TRUE(config.has_value()) << d.name.value_or("?") << ": " << config.error();
    EXPECT_GT(config->sample_rate, 0u);
    EXPECT_GE(config->channels, 1);
    EXPECT_LE(config->channels, 2);
  }
  EXPECT_TRUE(silence->has_input);
  EXPECT_EQ(silence->transport, Transport::unknown);
  EXPECT_FALSE(speaker->has_input);
  auto d = mic->default_input();
  ASSERT_TRUE(d.has_value());  // at least the silent device captures
  EXPECT_TRUE(d->has_input);
  EXPECT_EQ(mic->permission(), authorized);
  EXPECT_EQ(mic->request_permission(), authorized);
}

// The null device claims 128 channels, as ALSA's "default" claims dozens: the default takes two.
TEST_F(PortAudioMicrophoneTest, DefaultConfigTakesAtMostTwoChannelsOfSigned16Bit) {
  auto config = mic->default_config(silence->handle);
  ASSERT_TRUE(config.has_value()) << config.error();
  EXPECT_GT(config->sample_rate, 0u);
  EXPECT_EQ(config->channels, 2);
  EXPECT_EQ(config->format, SampleFormat::i16);
}

// Buffers reach the callback once started, each 10 ms of whole frames (the capture's queue counts
// them as time); our own stop is no device loss, and no callback runs once the stream is gone.
TEST_F(PortAudioMicrophoneTest, StreamDeliversBuffersUntilDestroyed) {
  const StreamConfig config{48'000, 2, SampleFormat::i16};
  std::mutex mutex;
  std::condition_variable arrived;
  int buffers = 0;
  bool ten_ms = true;
  std::atomic<bool> destroyed{false};
  std::atomic<int> late{0}, errors{0};
  auto stream = mic->open(
      silence->handle, config,
      [&](const void* samples, std::size_t count) {
        if (destroyed) ++late;
        std::lock_guard g(mutex);
        ++buffers;
        ten_ms = ten_ms && samples != nullptr && count == config.sample_rate / kBuffersPerSecond * config.channels;
        arrived.notify_all();
      },
      [&] { ++errors; });
  ASSERT_TRUE(stream.has_value()) << stream.error();
  {
    std::unique_lock lock(mutex);
    EXPECT_EQ(buffers, 0);  // built, not started
  }
  ASSERT_TRUE((*stream)->start().has_value());
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(arrived.wait_for(lock, base::testing::kWait, [&] { return buffers >= 3; }));
    EXPECT_TRUE(ten_ms);
  }
  stream->reset();
  destroyed = true;
  EXPECT_EQ(late.load(), 0);
  EXPECT_EQ(errors.load(), 0);
}

TEST_F(PortAudioMicrophoneTest, RefusesWhatItCannotOpen) {
  const std::uint32_t unknown = 1'000'000, negative = std::numeric_limits<std::uint32_t>::max();
  for (auto [device, want] : {std::pair{unknown, "unknown device"}, std::pair{negative, "unknown device"},
                              std::pair{speaker->handle, "device has no input"}}) {
    auto config = mic->default_config(device);
    ASSERT_FALSE(config.has_value()) << device;
    EXPECT_EQ(config.error(), want) << device;
  }

  struct Case {
    const char* what;
    std::uint32_t device;
    StreamConfig config;
    std::string error;  // PortAudio's own text where PortAudio refuses
  };
  const Case cases[] = {
      {"unknown device", unknown, {48'000, 1, SampleFormat::i16}, "unknown device"},
      {"format PortAudio lacks", silence->handle, {48'000, 1, SampleFormat::i64},
       "sample format not offered by PortAudio"},
      {"more channels than the device has", silence->handle, {48'000, 200, SampleFormat::i16},
       "Invalid number of channels"},
      {"no sample rate", silence->handle, {0, 1, SampleFormat::i16}, "Invalid sample rate"},
      {"a device that only plays", speaker->handle, {48'000, 1, SampleFormat::i16}, "Invalid number of channels"},
  };
  for (const auto& c : cases) {
    auto stream = mic->open(c.device, c.config, [](const void*, std::size_t) {}, [] {});
    ASSERT_FALSE(stream.has_value()) << c.what;
    EXPECT_EQ(stream.error(), c.error) << c.what;
  }
}

}  // namespace
}  // namespace platform
