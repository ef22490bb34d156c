// Voice activity: a speech probability for each 16 ms frame of 16 kHz mono audio. A detector keeps
// history from frame to frame, so every analysis pass makes a fresh one and feeds it consecutive
// frames from the start of its audio. One detector is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace local_stt::speech {

inline constexpr std::size_t kDetectorFrameSamples = 256;

class Detector {
 public:
  virtual ~Detector() = default;
  // The probability, 0 to 1, that the frame holds speech, given the frames fed before it. Never
  // blocks.
  virtual float probability(std::span<const std::int16_t, kDetectorFrameSamples> frame) = 0;
};

// Makes the fresh detector of one pass. Callers hold one for the life of the service.
using DetectorFactory = std::function<std::unique_ptr<Detector>()>;

// libspeexdsp's preprocessor at 16 kHz: its speech probability for each 256-sample frame.
std::unique_ptr<Detector> make_speex_detector();
// The factory every production caller uses.
DetectorFactory speex_detectors();

}  // namespace local_stt::speech
