// Synthetic 16 kHz mono PCM16 for tests of the audio analyses: digital silence, seeded noise at a
// chosen level, and sine tones, joined by appending.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

namespace local_stt::testing {

inline void put_sample(std::string& pcm, int v) {
  const auto s = static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
  pcm.push_back(static_cast<char>(s & 0xff));
  pcm.push_back(static_cast<char>(s >> 8));
}

inline std::string zeros(std::size_t samples) { return std::string(2 * samples, '\0'); }

// Uniform noise in [-amplitude, amplitude]; the same seed gives the same samples.
inline std::string noise(std::size_t samples, int amplitude, std::uint32_t seed = 1) {
  std::string pcm;
  pcm.reserve(2 * samples);
  std::uint32_t x = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < samples; ++i) {
    x = x * 1664525u + 1013904223u;
    put_sample(pcm, static_cast<int>((x >> 8) % static_cast<std::uint32_t>(2 * amplitude + 1)) - amplitude);
  }
  return pcm;
}

inline std::string tone(std::size_t samples, double hz, double amplitude) {
  std::string pcm;
  pcm.reserve(2 * samples);
  for (std::size_t i = 0; i < samples; ++i)
    put_sample(pcm, static_cast<int>(std::lround(amplitude * std::sin(2 * M_PI * hz * static_cast<double>(i) / 16000.0))));
  return pcm;
}

// Frames of the silence scanner: 256 samples each.
inline constexpr std::size_t kFrameSamples = 256;
// Loud enough to be speech by level for every analysis (RMS about 1,700).
inline std::string loud(std::size_t samples, std::uint32_t seed = 7) { return noise(samples, 3000, seed); }
// Room noise: RMS about 6, far below every bound, and without pitch.
inline std::string hush(std::size_t samples, std::uint32_t seed = 9) { return noise(samples, 10, seed); }

}  // namespace local_stt::testing
