#include "apps/api/local_stt/speech.h"

#include <gtest/gtest.h>

#include "apps/api/local_stt/speech/detector_fake.h"
#include "apps/api/local_stt/testing/pcm_synth.h"

namespace {

using local_stt::speech::Cut;
using local_stt::speech::scripted_detectors;
using namespace local_stt::testing;
namespace speech = local_stt::speech;

// Frames 0..9 likely speech, then nothing: speech is last heard at byte 5,120.
const auto kTenSpeechFrames = scripted_detectors(std::vector<float>(10, 0.9f), 0.0f);

TEST(TrailingQuiet, NeedsSpeechThen160msOfQuietBeforeTheOffset) {
  const auto pcm = hush(40 * kFrameSamples);
  struct Case {
    std::uint64_t from;
    bool quiet;
  };
  for (const auto c : {Case{10'240, true}, Case{10'239, false}, Case{5'120, false}, Case{pcm.size(), true}})
    EXPECT_EQ(speech::trailing_quiet(pcm, c.from, kTenSpeechFrames), c.quiet) << c.from;
  // Three speech frames are too few to trust the detector's view of what follows.
  EXPECT_FALSE(speech::trailing_quiet(pcm, 10'240, scripted_detectors(std::vector<float>(3, 0.9f))));
  // A loud unscanned tail is speech the detector never heard.
  EXPECT_FALSE(speech::trailing_quiet(pcm + loud(100), 10'240, kTenSpeechFrames));
  // Audio ending less than 320 ms after the last speech cannot be judged yet.
  EXPECT_FALSE(speech::trailing_quiet(hush(29 * kFrameSamples), 10'240, kTenSpeechFrames));
}

TEST(TrailingQuiet, DigitalSilenceAfterTheOffsetIsQuietWithoutListening) {
  const auto pcm = loud(20 * kFrameSamples) + zeros(20 * kFrameSamples);
  EXPECT_TRUE(speech::trailing_quiet(pcm, 20 * 512, scripted_detectors({}, 1.0f)));
}

TEST(Quietest, PicksTheQuietestWindowFrom176msAfterFirstSpeech) {
  // Speech first heard at frame 200: candidates start at frame 211. A silent dip at frame 205 is too
  // early; of the two later dips the quieter one wins.
  auto pcm = loud(300 * kFrameSamples);
  auto dip = [&](std::size_t centre, const std::string& quiet) {
    pcm.replace((centre - 3) * 512, 6 * 512, quiet);
  };
  dip(205, zeros(6 * kFrameSamples));
  dip(230, hush(6 * kFrameSamples));
  dip(260, noise(6 * kFrameSamples, 100));
  std::vector<float> script(200, 0.0f);
  script.push_back(0.9f);
  const auto detectors = scripted_detectors(script, 0.0f);
  EXPECT_EQ(speech::quietest(pcm, 290 * 512, detectors), (Cut{true, 230 * 512}));
  // Before the first candidate there is nothing to choose.
  EXPECT_EQ(speech::quietest(pcm, 210 * 512, detectors), (Cut{false, 210 * 512}));
  // No speech before the limit.
  EXPECT_EQ(speech::quietest(pcm, 290 * 512, scripted_detectors({}, 0.4f)), (Cut{false, 290 * 512}));
}

TEST(Quietest, NeverCutsBeforeTwoSecondsAndLaterWinsATie) {
  const auto pcm = zeros(300 * kFrameSamples);
  // Speech at frame 0: the first candidate would be frame 11, but no cut comes before frame 125;
  // every window is equally silent, so the last candidate wins.
  EXPECT_EQ(speech::quietest(pcm, 150 * 512 + 100, scripted_detectors({0.9f})), (Cut{true, 150 * 512}));
}

}  // namespace
