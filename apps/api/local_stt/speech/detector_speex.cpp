#include <speex/speex_preprocess.h>

#include <algorithm>
#include <array>

#include "apps/api/local_stt/speech/detector.h"

namespace local_stt::speech {
namespace {

constexpr int kRate = 16'000;

// The preprocessor is asked only for its voice-activity state; it works on a copy of the frame,
// since it would otherwise denoise the caller's audio in place.
class SpeexDetector final : public Detector {
 public:
  SpeexDetector() : state_(speex_preprocess_state_init(static_cast<int>(kDetectorFrameSamples), kRate)) {
    int on = 1;
    int off = 0;
    speex_preprocess_ctl(state_, SPEEX_PREPROCESS_SET_VAD, &on);
    speex_preprocess_ctl(state_, SPEEX_PREPROCESS_SET_DENOISE, &off);
    speex_preprocess_ctl(state_, SPEEX_PREPROCESS_SET_AGC, &off);
    speex_preprocess_ctl(state_, SPEEX_PREPROCESS_SET_DEREVERB, &off);
  }
  ~SpeexDetector() override { speex_preprocess_state_destroy(state_); }
  SpeexDetector(const SpeexDetector&) = delete;
  SpeexDetector& operator=(const SpeexDetector&) = delete;

  float probability(std::span<const std::int16_t, kDetectorFrameSamples> frame) override {
    std::array<spx_int16_t, kDetectorFrameSamples> copy;
    std::copy(frame.begin(), frame.end(), copy.begin());
    speex_preprocess_run(state_, copy.data());
    int percent = 0;
    speex_preprocess_ctl(state_, SPEEX_PREPROCESS_GET_PROB, &percent);
    return static_cast<float>(std::clamp(percent, 0, 100)) / 100.0f;
  }

 private:
  SpeexPreprocessState* state_;
};

}  // namespace

std::unique_ptr<Detector> make_speex_detector() { return std::make_unique<SpeexDetector>(); }

DetectorFactory speex_detectors() { return [] { return make_speex_detector(); }; }

}  // namespace local_stt::speech
