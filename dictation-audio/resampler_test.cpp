/*
 * Tests the resampler from its kernel table up to whole streams. Small cases fix the format
 * limits, rounding, lookahead and finishing rules; longer signals check length, constant gain,
 * bounded history and independence from how the input is sliced. Accuracy is measured against a
 * directly computed sine, and stored outputs detect arithmetic changes. Most tests build their
 * resampler through one helper, and a second helper runs a whole input as a single push followed
 * by a finish.
 */
#include "dictation-audio/resampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>

namespace dictation_audio {
namespace {

Resampler make(std::uint32_t rate, std::uint16_t channels) {
  auto r = Resampler::create(rate, channels);
  EXPECT_TRUE(r.has_value()) << rate << " Hz, " << channels << " channels";
  return std::move(*r);
}

std::vector<std::int16_t> run(std::uint32_t rate, std::uint16_t channels,
                              const std::vector<std::int16_t>& input) {
  Resampler r = make(rate, channels);
  std::vector<std::int16_t> out;
  // Both calls append to the same vector, so the result is the complete stream, including the
  // samples that finish releases.
  EXPECT_TRUE(r.push(input, out).has_value());
  EXPECT_TRUE(r.finish(out).has_value());
  return out;
}

TEST(Resampler, KernelShapeFollowsRate) {
  struct Case {
    std::uint32_t rate;
    std::size_t phases;
    std::uint32_t half;
    double cutoff;
  };
  // Worked rows: 44100 shares a divisor of 100 with 16000, giving 160 phases. 22050 shares 50,
  // which would give 320, so the cap of 256 applies. 88200 starts a second 48 kHz block, which
  // doubles half to 64.
  const Case cases[] = {
      {8'000, 2, 32, 0.45},           {11'025, 256, 32, 0.45},     {16'000, 1, 32, 0.45},
      {22'050, 256, 32, 0.326531},    {24'000, 2, 32, 0.3},        {32'000, 1, 32, 0.225},
      {44'100, 160, 32, 0.163265},    {48'000, 1, 32, 0.15},       {88'200, 80, 64, 0.081633},
      {96'000, 1, 64, 0.075},         {192'000, 1, 128, 0.0375},   {384'000, 1, 256, 0.01875},
  };
  for (const Case& c : cases) {
    Resampler r = make(c.rate, 1);
    EXPECT_EQ(r.phase_count(), c.phases) << c.rate;
    EXPECT_EQ(r.half_length(), c.half) << c.rate;
    // The cutoffs in the table are rounded to six decimals, so half a unit of the last place is
    // the tolerance.
    EXPECT_NEAR(r.cutoff(), c.cutoff, 5e-7) << c.rate;
    // Every phase passes a constant unchanged, and taps at |x| >= H are zero.
    for (std::size_t p = 0; p < r.phase_count(); ++p) {
      double sum = 0;
      for (std::size_t j = 0; j <= 2 * r.half_length(); ++j) sum += r.tap(p, j);
      EXPECT_NEAR(sum, 1.0, 1e-12) << c.rate << " phase " << p;
      // Tap 0 lies at x = -H - p / phases, at or beyond the window edge in every phase. The last
      // tap lies at H - p / phases and vanishes only in phase 0, so it is not checked here.
      EXPECT_EQ(r.tap(p, 0), 0.0) << c.rate << " phase " << p;
    }
    // Phase 0 is centred on a frame: its peak is the middle tap.
    EXPECT_GT(r.tap(0, r.half_length()), r.tap(0, r.half_length() + 1));
  }
}

TEST(Resampler, RefusesUnsupportedFormats) {
  // Each pair breaks exactly one limit, mostly by a single step, so a bound that is off by one
  // shows up. The two calls after the loop check that the limits themselves are accepted.
  const std::pair<std::uint32_t, std::uint16_t> bad[] = {
      {7'999, 1}, {384'001, 1}, {16'000, 0}, {16'000, 33}, {0, 1}};
  for (auto [rate, channels] : bad) {
    auto r = Resampler::create(rate, channels);
    ASSERT_FALSE(r.has_value()) << rate << "/" << channels;
    EXPECT_EQ(r.error(), "unsupported sample rate or channel count");
  }
  EXPECT_TRUE(Resampler::create(8'000, 32).has_value());
  EXPECT_TRUE(Resampler::create(384'000, 1).has_value());
}

TEST(Resampler, SixteenKilohertzPassesThroughWithChannelMean) {
  // The means are 1.5 and -1.5; rounding away from zero gives 2 and -2, where rounding up would
  // give -1 for the second.
  EXPECT_EQ(run(16'000, 2, {1, 2, -1, -2}), (std::vector<std::int16_t>{2, -2}));
  const std::vector<std::int16_t> mono = {0, 1, -1, 32767, -32768, 1234};
  EXPECT_EQ(run(16'000, 1, mono), mono);
}

TEST(Resampler, FortyEightKilohertzWaitsForLookahead) {
  Resampler r = make(48'000, 1);
  std::vector<std::int16_t> out;
  const std::vector<std::int16_t> frames(48'000, 1000);
  // Output 0 is centred on frame 0 and reads up to frame 32. Frames 0 to 31 are therefore not
  // enough, and the single frame pushed next releases exactly one sample.
  ASSERT_TRUE(r.push(std::span(frames).first(32), out).has_value());
  EXPECT_TRUE(out.empty());
  ASSERT_TRUE(r.push(std::span(frames).subspan(32, 1), out).has_value());
  EXPECT_EQ(out.size(), 1u);
  ASSERT_TRUE(r.push(std::span(frames).subspan(33), out).has_value());
  ASSERT_TRUE(r.finish(out).has_value());
  EXPECT_EQ(out.size(), 16'000u);
}

TEST(Resampler, OneSecondGivesSixteenThousandSamples) {
  for (std::uint32_t rate : {8'000u, 11'025u, 22'050u, 44'100u, 48'000u, 96'000u, 384'000u}) {
    EXPECT_EQ(run(rate, 1, std::vector<std::int16_t>(rate, 7)).size(), 16'000u) << rate;
  }
  // A stream's output is floor(frames * 16000 / rate) samples.
  EXPECT_EQ(run(44'100, 1, std::vector<std::int16_t>(1'000, 7)).size(), 362u);
}

TEST(Resampler, ConstantComesOutUnchangedAwayFromTheEdges) {
  for (std::uint32_t rate : {8'000u, 11'025u, 44'100u, 48'000u, 96'000u}) {
    Resampler r = make(rate, 2);
    // Two channels of one second each. Both hold the same value, so the channel mean does not
    // alter it.
    const std::vector<std::int16_t> input(2 * rate, -12'345);
    std::vector<std::int16_t> out;
    ASSERT_TRUE(r.push(input, out).has_value());
    ASSERT_TRUE(r.finish(out).has_value());
    ASSERT_EQ(out.size(), 16'000u);
    // H input frames at each end see silence beyond the stream.
    const std::size_t edge = (r.half_length() * 16'000 + rate - 1) / rate + 1;
    for (std::size_t i = edge; i + edge < out.size(); ++i) ASSERT_EQ(out[i], -12'345) << rate << " @" << i;
    // The first output lacks the taps before frame 0 and the rest are not rescaled, so its value
    // is nearer to zero than the input.
    EXPECT_GT(out.front(), -12'345) << rate;
    EXPECT_NE(out.back(), -12'345) << rate;  // the missing lookahead counts as silence
  }
}

TEST(Resampler, StereoFrameMaySpanPushes) {
  Resampler r = make(16'000, 2);
  std::vector<std::int16_t> out;
  // 10 and 20 form a frame with mean 15, while 30 waits as half a frame. The refused finish must
  // not discard it, because the 41 pushed later has to complete that same frame.
  ASSERT_TRUE(r.push(std::vector<std::int16_t>{10, 20, 30}, out).has_value());
  EXPECT_EQ(out, (std::vector<std::int16_t>{15}));
  auto odd = r.finish(out);
  ASSERT_FALSE(odd.has_value());
  EXPECT_EQ(odd.error(), "incomplete channel frame");
  ASSERT_TRUE(r.push(std::vector<std::int16_t>{41}, out).has_value());
  EXPECT_EQ(out, (std::vector<std::int16_t>{15, 36}));  // 35.5 rounds away from zero
  EXPECT_TRUE(r.finish(out).has_value());
}

TEST(Resampler, FinishIsFinal) {
  Resampler r = make(48'000, 1);
  std::vector<std::int16_t> out;
  ASSERT_TRUE(r.push(std::vector<std::int16_t>(300, 500), out).has_value());
  ASSERT_TRUE(r.finish(out).has_value());
  const std::size_t after_finish = out.size();
  // 300 frames at 48 kHz are 100 samples. The refused push and the second finish below must leave
  // this count as it is.
  EXPECT_EQ(after_finish, 100u);
  auto again = r.push(std::vector<std::int16_t>(30, 1), out);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), "resampler already finalized");
  EXPECT_TRUE(r.finish(out).has_value());
  EXPECT_EQ(out.size(), after_finish);
}

TEST(Resampler, QuantizesHalvesAwayFromZeroAndClamps) {
  EXPECT_EQ(quantize(0.5), 1);
  EXPECT_EQ(quantize(-0.5), -1);
  EXPECT_EQ(quantize(1.49), 1);
  EXPECT_EQ(quantize(-2.5), -3);
  EXPECT_EQ(quantize(40'000.0), 32'767);
  EXPECT_EQ(quantize(-40'000.0), -32'768);
  // A full-scale square wave overshoots in the filter; output stays in range.
  std::vector<std::int16_t> square(44'100);
  // A half period of 20 samples makes 1102.5 Hz, so the harmonics at 3307.5 and 5512.5 Hz pass the
  // 7200 Hz cutoff and the higher ones are removed, which causes the overshoot.
  for (std::size_t i = 0; i < square.size(); ++i) square[i] = (i / 20) % 2 ? 32'767 : -32'768;
  const auto out = run(44'100, 1, square);
  EXPECT_NE(std::count(out.begin(), out.end(), 32'767), 0);
}

// Deterministic test signal: a sweep plus noise, each channel different.
std::vector<std::int16_t> test_signal(std::uint32_t rate, std::uint16_t channels, std::size_t frames) {
  std::vector<std::int16_t> s(frames * channels);
  std::uint32_t lcg = 12345;
  for (std::size_t f = 0; f < frames; ++f) {
    const double t = static_cast<double>(f) / rate;
    for (std::uint16_t c = 0; c < channels; ++c) {
      // The generator advances once per sample and wraps modulo 2^32. Swapping the two loops or
      // adding a draw would change the signal and with it the golden outputs.
      lcg = lcg * 1'664'525u + 1'013'904'223u;
      // lcg >> 16 spans 0 to 65535, so the noise stays within -4096 and 4096. With the sweep's
      // 12000 the sum stays below 16100 and fits int16_t.
      const double noise = static_cast<double>(static_cast<std::int32_t>(lcg >> 16) - 32'768) / 8.0;
      // The frequency is the derivative of the phase, (200 + 40000 * t) * (c + 1): channel 0
      // reaches 4200 Hz after 0.1 s and 10200 Hz after 0.25 s, the latter above the filter's
      // cutoff.
      const double sweep = 12'000.0 * std::sin(2 * std::numbers::pi * (200.0 + 20'000.0 * t) * t * (c + 1));
      s[f * channels + c] = static_cast<std::int16_t>(std::lround(sweep + noise));
    }
  }
  return s;
}

// Pushing in any slicing gives the same output as one push.
TEST(Resampler, OutputDoesNotDependOnSlicing) {
  for (auto [rate, channels] : {std::pair<std::uint32_t, std::uint16_t>{44'100, 2}, {11'025, 1}, {96'000, 3}}) {
    const auto input = test_signal(rate, channels, rate / 4);
    const auto whole = run(rate, channels, input);
    Resampler r = make(rate, channels);
    std::vector<std::int16_t> out;
    std::size_t at = 0;
    // Slice sizes run 1, 8, 57, 400, 775 and so on, never above 1013. Many of them end inside a
    // frame when there are two or three channels, so carrying pending samples over is tested too.
    for (std::size_t step = 1; at < input.size(); step = step * 7 % 1'013 + 1) {
      const std::size_t n = std::min(step, input.size() - at);
      ASSERT_TRUE(r.push(std::span(input).subspan(at, n), out).has_value());
      at += n;
    }
    ASSERT_TRUE(r.finish(out).has_value());
    EXPECT_EQ(out, whole) << rate << "/" << channels;
  }
}

TEST(Resampler, HistoryStaysBoundedOnLongStreams) {
  Resampler r = make(48'000, 1);
  std::vector<std::int16_t> out;
  const std::vector<std::int16_t> second(48'000, 3);
  for (int i = 0; i < 60; ++i) {
    out.clear();
    ASSERT_TRUE(r.push(second, out).has_value());
    // After 48000 frames 15990 samples are out and the next one needs frames from 47970 - 32 =
    // 47938, so 62 are held. The bound of 68 allows the full window plus one output step.
    EXPECT_LE(r.history_size(), 2 * 32 + 3 + 1u);
  }
}

// A 1 kHz sine recorded at 44.1 kHz must match the same sine made at 16 kHz.
TEST(Resampler, SineMatchesDirectSynthesisAtSixteenKilohertz) {
  constexpr double amplitude = 16'000.0;
  constexpr double freq = 1'000.0;
  auto sine = [&](std::uint32_t rate, std::size_t n) {
    std::vector<std::int16_t> s(n);
    for (std::size_t i = 0; i < n; ++i) {
      s[i] = static_cast<std::int16_t>(std::lround(amplitude * std::sin(2 * std::numbers::pi * freq * i / rate)));
    }
    return s;
  };
  // 1 kHz lies well below the 7200 Hz cutoff, and the output has no delay, so samples can be
  // compared index by index.
  const auto out = run(44'100, 1, sine(44'100, 44'100));
  const auto direct = sine(16'000, 16'000);
  ASSERT_EQ(out.size(), direct.size());
  double err2 = 0, ref2 = 0;
  int worst = 0;
  // The outer 100 samples are left out because those nearest the ends mix in silence; at this rate
  // that reaches about 12 samples.
  for (std::size_t i = 100; i + 100 < out.size(); ++i) {
    const int d = out[i] - direct[i];
    worst = std::max(worst, std::abs(d));
    err2 += double(d) * d;
    ref2 += double(direct[i]) * direct[i];
  }
  // Only rounding separates the two: within one step, about 87 dB apart.
  EXPECT_LE(worst, 2);
  // 80 dB means the error's RMS is below a ten-thousandth of the signal's. A zero error gives
  // infinity, which also passes.
  EXPECT_GT(10 * std::log10(ref2 / err2), 80.0);  // signal-to-error ratio in dB
}

// Golden outputs: any change to the arithmetic (kernels, order of summation,
// rounding, phase selection) shows here. Regenerate deliberately with
// PZ_UPDATE_GOLDEN=1 and review the change.
TEST(Resampler, MatchesGoldenVectors) {
  const char* source = std::getenv("PZ_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  // Only presence is tested, so even an empty value or "0" rewrites the files.
  const bool update = std::getenv("PZ_UPDATE_GOLDEN") != nullptr;
  for (std::uint32_t rate : {8'000u, 11'025u, 44'100u, 48'000u, 96'000u}) {
    for (std::uint16_t channels : {1, 2}) {
      // A tenth of a second: 1600 samples for most rates, but 1599 for 11025, where rate / 10 is
      // cut to 1102 frames.
      const auto out = run(rate, channels, test_signal(rate, channels, rate / 10));
      const auto path = std::filesystem::path(source) / "dictation-audio/testdata" /
                        ("resample_" + std::to_string(rate) + "_" + std::to_string(channels) + "ch.s16le");
      if (update) {
        // The stream closes at the end of this block, so the data is flushed before the same path
        // is read back and compared below.
        std::ofstream file(path, std::ios::binary);
        for (const std::int16_t v : out) {
          // Going through unsigned gives the low byte first on any host: -2 is 0xFFFE and is
          // written as FE FF.
          const auto u = static_cast<std::uint16_t>(v);
          file.put(static_cast<char>(u & 0xFF)).put(static_cast<char>(u >> 8));
        }
      }
      std::ifstream in(path, std::ios::binary);
      ASSERT_TRUE(in) << path;
      std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
      // Must precede the loop, which reads two bytes for each expected sample.
      ASSERT_EQ(bytes.size(), out.size() * 2) << path;
      std::vector<std::int16_t> golden(out.size());
      for (std::size_t i = 0; i < golden.size(); ++i) {
        // char may be signed; without the uint8_t casts a low byte of 0xFE would become -2 and its
        // sign bits would overwrite the high byte.
        golden[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                              static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8);
      }
      EXPECT_EQ(out, golden) << path;
    }
  }
}

}  // namespace
}  // namespace dictation_audio
