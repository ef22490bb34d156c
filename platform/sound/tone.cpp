#include "platform/sound/tone.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace platform::sound {
namespace {

struct Shape {
  double seconds;
  double from_hz;    // pitch at the start, gliding linearly to
  double to_hz;      // the pitch at the end
  double overtone;   // weight of the octave above, for a brighter sound
  double decay;      // time constant of the fade, seconds
};

// Quiet enough not to startle next to speech, loud enough to notice.
constexpr double kLevel = 0.35;
constexpr double kAttack = 0.003;
constexpr double kRelease = 0.005;

Shape shape_of(Cue cue) {
  switch (cue) {
    case Cue::start: return {0.070, 1568.0, 1568.0, 0.30, 0.018};
    case Cue::stop: return {0.090, 660.0, 520.0, 0.10, 0.025};
  }
  return {};
}

}  // namespace

std::vector<float> tone(Cue cue, double sample_rate) {
  const Shape s = shape_of(cue);
  const auto n = static_cast<std::size_t>(std::lround(s.seconds * sample_rate));
  std::vector<float> out(n);
  double phase = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / sample_rate;
    const double hz = s.from_hz + (s.to_hz - s.from_hz) * t / s.seconds;
    phase += 2 * std::numbers::pi * hz / sample_rate;
    const double left = static_cast<double>(n - 1 - i) / sample_rate;
    const double edge = std::min({1.0, t / kAttack, left / kRelease});
    const double wave = (std::sin(phase) + s.overtone * std::sin(2 * phase)) / (1 + s.overtone);
    out[i] = static_cast<float>(kLevel * edge * std::exp(-t / s.decay) * wave);
  }
  return out;
}

}  // namespace platform::sound
