// A detector that answers a script instead of listening, for tests of the analyses built on
// voice activity: frame i gets probabilities[i], frames past the script get `after`.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "apps/api/local_stt/speech/detector.h"

namespace local_stt::speech {

class ScriptedDetector final : public Detector {
 public:
  explicit ScriptedDetector(std::vector<float> probabilities, float after = 0.0f)
      : probabilities_(std::move(probabilities)), after_(after) {}
  float probability(std::span<const std::int16_t, kDetectorFrameSamples>) override {
    const std::size_t i = frames_++;
    return i < probabilities_.size() ? probabilities_[i] : after_;
  }
  std::size_t frames() const { return frames_; }

 private:
  std::vector<float> probabilities_;
  float after_;
  std::size_t frames_ = 0;
};

// Each pass gets a fresh detector reading the same script from its first frame.
inline DetectorFactory scripted_detectors(std::vector<float> probabilities, float after = 0.0f) {
  return [probabilities = std::move(probabilities), after] {
    return std::make_unique<ScriptedDetector>(probabilities, after);
  };
}

// A constant probability for every frame.
inline DetectorFactory constant_detectors(float p) { return scripted_detectors({}, p); }

}  // namespace local_stt::speech
