#include "apps/api/local_stt/mixed.h"

#include <gtest/gtest.h>

#include "apps/api/local_stt/testing/pcm_synth.h"
#include "dictation-audio/wav.h"

namespace {

using local_stt::Range;
using namespace local_stt::testing;
namespace mixed = local_stt::mixed;

constexpr std::size_t kSecond = 16'000;  // samples

TEST(MixedRanges, ContinuousSpeechIsCutEvery30Seconds) {
  EXPECT_EQ(mixed::ranges(loud(25 * kSecond)), (std::vector<Range>{{0, 800'000}}));
  EXPECT_EQ(mixed::ranges(loud(70 * kSecond)),
            (std::vector<Range>{{0, 960'000}, {960'000, 1'920'000}, {1'920'000, 2'240'000}}));
  EXPECT_TRUE(mixed::ranges("").empty());
}

TEST(MixedRanges, CutsInTheMiddleOfAPauseOnlyWhenTwoSecondsPrecedeAndOneFollows) {
  // 3 s of speech, a 300 ms pause, 3 s of speech: the cut lies at 3.15 s.
  const auto pcm = loud(3 * kSecond) + hush(kSecond * 3 / 10) + loud(3 * kSecond, 8);
  EXPECT_EQ(mixed::ranges(pcm), (std::vector<Range>{{0, 100'800}, {100'800, pcm.size()}}));
  // A 190 ms pause is too short; so is a range under 2 s; and so is less than 1 s after the cut.
  for (const auto& p : {loud(3 * kSecond) + hush(kSecond * 19 / 100) + loud(3 * kSecond, 8),
                        loud(kSecond) + hush(kSecond * 3 / 10) + loud(3 * kSecond, 8),
                        loud(3 * kSecond) + hush(kSecond * 3 / 10) + loud(kSecond / 2, 8)})
    EXPECT_EQ(mixed::ranges(p).size(), 1u);
  // A single trailing byte has no sample and never counts as quiet.
  EXPECT_EQ(mixed::ranges(loud(kSecond) + "x"), (std::vector<Range>{{0, 32'001}}));
}

TEST(MixedLiveRanges, ContinuousSpeechIsCutEvery8Seconds) {
  EXPECT_EQ(mixed::live_ranges(loud(20 * kSecond)),
            (std::vector<Range>{{0, 256'000}, {256'000, 512'000}, {512'000, 640'000}}));
  EXPECT_TRUE(mixed::live_ranges("").empty());
}

TEST(MixedLiveRanges, CutsOnce100msIntoAPauseOf300ms) {
  // The pause starts at 3 s (96,000 bytes): one cut at 96,000 + 3,200, however long it lasts, and
  // the last range keeps the partial frame at the end.
  const auto pcm = loud(3 * kSecond) + hush(kSecond) + loud(3 * kSecond, 8) + "ab";
  EXPECT_EQ(mixed::live_ranges(pcm), (std::vector<Range>{{0, 99'200}, {99'200, pcm.size()}}));
  const auto short_pause = loud(3 * kSecond) + hush(kSecond * 29 / 100) + loud(3 * kSecond, 8);
  EXPECT_EQ(mixed::live_ranges(short_pause).size(), 1u);
}

TEST(MixedWav, WrapsPcmInA44ByteHeaderThatTheWavReaderAccepts) {
  const auto empty = mixed::wav("");
  EXPECT_EQ(empty.size(), 44u);
  const std::string header("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x80\x3e\0\0\0\x7d\0\0\x02\0\x10\0data\0\0\0\0", 44);
  EXPECT_EQ(empty, header);

  const auto pcm = loud(1000);
  const auto wav = mixed::wav(pcm);
  const auto parsed = dictation_audio::wav_pcm16(
      std::span(reinterpret_cast<const std::uint8_t*>(wav.data()), wav.size()));
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->rate, 16'000u);
  EXPECT_EQ(parsed->channels, 1u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(parsed->data.data()), parsed->data.size()), pcm);
}

}  // namespace
