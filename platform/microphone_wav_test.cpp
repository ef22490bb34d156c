/*
 * Plays WAV images built in memory through the microphone and checks the samples and buffer sizes
 * that reach the callback. Two tests run on a fake clock: the stream's own thread waits on it, the
 * test moves it by hand, and Heard gathers what arrives so that the test can wait for a count. The
 * clock is advanced only once that thread is waiting on it, hence wait_for_waiters after each
 * start. The last test covers refusals and starts no stream.
 */
#include "platform/microphone_wav.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "base/clock_fake.h"
#include "base/testing/temp_dir.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

// A canonical 44-byte-header PCM16 WAV of these interleaved samples.
std::vector<std::uint8_t> wav(std::uint32_t rate, std::uint16_t channels, const std::vector<std::int16_t>& samples) {
  std::string out;
  auto u32 = [&](std::uint32_t v) {
    // Lowest byte first, as WAV requires, whatever the host's byte order: 16,000 (0x3E80) goes out
    // as 80 3E 00 00.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
  };
  auto u16 = [&](std::uint16_t v) {
    out.push_back(static_cast<char>(v));
    out.push_back(static_cast<char>(v >> 8));
  };
  const auto data = static_cast<std::uint32_t>(samples.size() * 2);
  out += "RIFF";
  // The RIFF size leaves out the eight bytes up to and including itself: 36 more header bytes plus
  // the data, so 42 for three mono samples.
  u32(36 + data);
  out += "WAVEfmt ";
  u32(16);
  u16(1);
  u16(channels);
  u32(rate);
  u32(rate * channels * 2);
  u16(static_cast<std::uint16_t>(channels * 2));
  u16(16);
  out += "data";
  u32(data);
  for (auto s : samples) u16(static_cast<std::uint16_t>(s));
  return {out.begin(), out.end()};
}

// What a stream's callback received, waited on for real (the stream plays on its own thread).
struct Heard {
  // Guards both vectors while the stream's thread appends to them. The tests read them without it
  // only after destroying the stream, which joins that thread.
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::int16_t> samples;
  std::vector<std::size_t> buffers;  // samples per buffer

  // The callback keeps a pointer to this object, so a Heard is declared before its stream and
  // outlives it.
  DataCallback callback() {
    return [this](const void* p, std::size_t n) {
      std::lock_guard lock(mutex);
      const auto* s = static_cast<const std::int16_t*>(p);
      // n counts samples over all channels, not frames: 220 stereo frames arrive as 440.
      samples.insert(samples.end(), s, s + n);
      buffers.push_back(n);
      cv.notify_all();
    };
  }
  bool wait_samples(std::size_t n) {
    std::unique_lock lock(mutex);
    // The limit is ten real seconds, whatever the fake clock says; on timeout the result is false,
    // so a stalled player fails the test instead of hanging it.
    return cv.wait_for(lock, 10s, [&] { return samples.size() >= n; });
  }
};

// 22,050 Hz is no multiple of 100: buffers alternate 220 and 221 frames so that the pace is exact.
TEST(WavMicrophone, PlaysTheFileAtTheClocksPaceThenSilence) {
  std::vector<std::int16_t> file;
  // 551 frames, about 25 ms, running 1, -1, 3, -3 and so on. No sample is zero, so the file can be
  // told from silence, and swapped channels would show.
  for (int i = 0; i < 551 * 2; ++i) file.push_back(static_cast<std::int16_t>(i % 2 ? -i : i + 1));
  auto clock = std::make_shared<base::FakeClock>();
  auto mic = WavMicrophone::from_bytes("speech.wav", wav(22'050, 2, file), clock);
  ASSERT_TRUE(mic.has_value()) << mic.error();
  const auto device = (*mic)->default_input();
  ASSERT_TRUE(device.has_value());
  const auto config = (*mic)->default_config(device->handle);
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(config->sample_rate, 22'050u);
  EXPECT_EQ(config->channels, 2);
  EXPECT_EQ(config->format, SampleFormat::i16);

  Heard heard;
  auto stream = (*mic)->open(device->handle, *config, heard.callback(), [] {});
  ASSERT_TRUE(stream.has_value()) << stream.error();
  ASSERT_TRUE((*stream)->start().has_value());
  ASSERT_TRUE(clock->wait_for_waiters(1));
  // Only the buffer due at 10 ms falls in these 15 ms. The next advance reaches 50 ms and must
  // bring four more; a player timing each buffer from its last wake-up would fall behind here.
  clock->advance(15ms);
  ASSERT_TRUE(heard.wait_samples(220 * 2));
  clock->advance(35ms);
  ASSERT_TRUE(heard.wait_samples(1102 * 2));
  stream->reset();  // joins the player; nothing arrives afterwards
  clock->advance(1s);

  std::vector<std::int16_t> expected = file;
  // Five buffers hold 1,102 frames, so 551 of silence follow the file. It ends 110 frames into the
  // third buffer, which must still arrive at full length.
  expected.resize(1102 * 2, 0);
  EXPECT_EQ(heard.samples, expected);
  EXPECT_EQ(heard.buffers, (std::vector<std::size_t>{440, 442, 440, 442, 440}));
}

TEST(WavMicrophone, EachStreamPlaysFromTheStart) {
  auto clock = std::make_shared<base::FakeClock>();
  // 200 samples outlast the single 160-sample buffer taken in each round, so a play position
  // shared between streams would make the second round begin at 161.
  std::vector<std::int16_t> file(200);
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::int16_t>(i + 1);
  auto mic = WavMicrophone::from_bytes("speech.wav", wav(16'000, 1, file), clock);
  ASSERT_TRUE(mic.has_value());
  const StreamConfig config{16'000, 1, SampleFormat::i16};
  for (int round = 0; round < 2; ++round) {
    Heard heard;
    auto stream = (*mic)->open(0, config, heard.callback(), [] {});
    ASSERT_TRUE(stream.has_value());
    ASSERT_TRUE((*stream)->start().has_value());
    ASSERT_TRUE(clock->wait_for_waiters(1));
    clock->advance(10ms);
    ASSERT_TRUE(heard.wait_samples(160));
    stream->reset();
    EXPECT_EQ(heard.samples, std::vector<std::int16_t>(file.begin(), file.begin() + 160)) << "round " << round;
  }
}

TEST(WavMicrophone, RefusesWhatItCannotPlay) {
  auto clock = base::system_clock();
  base::testing::TempDir dir;
  auto missing = WavMicrophone::open_file(dir.path() / "absent.wav", clock);
  ASSERT_FALSE(missing.has_value());
  // Only the start of the sentence is compared; the cause that follows is left open.
  EXPECT_TRUE(missing.error().starts_with("The test microphone cannot read " + (dir.path() / "absent.wav").string()))
      << missing.error();

  const std::vector<std::uint8_t> text = {'h', 'e', 'l', 'l', 'o'};
  auto garbage = WavMicrophone::from_bytes("notes.txt", text, clock);
  ASSERT_FALSE(garbage.has_value());
  EXPECT_EQ(garbage.error(), "The test microphone cannot play notes.txt: not WAV.");

  auto mic = WavMicrophone::from_bytes("speech.wav", wav(16'000, 1, {1, 2, 3}), clock);
  ASSERT_TRUE(mic.has_value());
  // Each configuration differs from the file's in one field alone: rate, channels or format.
  for (const StreamConfig& other : {StreamConfig{48'000, 1, SampleFormat::i16}, StreamConfig{16'000, 2, SampleFormat::i16},
                                    StreamConfig{16'000, 1, SampleFormat::f32}}) {
    EXPECT_FALSE((*mic)->open(0, other, [](const void*, std::size_t) {}, [] {}).has_value());
  }
  EXPECT_FALSE((*mic)->open(1, {16'000, 1, SampleFormat::i16}, [](const void*, std::size_t) {}, [] {}).has_value());
}

}  // namespace
}  // namespace platform
