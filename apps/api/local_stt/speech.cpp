/*
 * Walks the audio in 512-byte frames through a fresh detector. The trailing check finds where
 * activity last ended and demands a margin of quiet after it, while the cut search uses the
 * detector only to find the first speech and then compares energy. The sample helpers check no
 * bounds, so callers pass only offsets of complete samples.
 */
#include "apps/api/local_stt/speech.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace local_stt::speech {
namespace {

constexpr std::uint64_t kFrame = 512;

std::int16_t sample_at(std::string_view pcm, std::uint64_t byte) {
  // The unsigned casts stop a negative char from spilling sign bits into the other byte: 0x18,
  // 0xFC gives 0xFC18, or -1000.
  const auto lo = static_cast<std::uint8_t>(pcm[byte]);
  const auto hi = static_cast<std::uint8_t>(pcm[byte + 1]);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
}

std::array<std::int16_t, kDetectorFrameSamples> frame_at(std::string_view pcm, std::uint64_t index) {
  std::array<std::int16_t, kDetectorFrameSamples> s;
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = sample_at(pcm, index * kFrame + 2 * i);
  return s;
}

double energy_of(std::string_view pcm, std::uint64_t index) {
  double sum = 0;
  for (std::size_t i = 0; i < kDetectorFrameSamples; ++i) {
    const double v = sample_at(pcm, index * kFrame + 2 * i);
    sum += v * v;
  }
  return sum;
}

}  // namespace

bool trailing_quiet(std::string_view pcm, std::uint64_t from, const DetectorFactory& detectors) {
  const std::uint64_t length = pcm.size();
  // Also true when `from` equals the length, since the range is then empty.
  if (std::all_of(pcm.begin() + static_cast<std::ptrdiff_t>(from), pcm.end(), [](char c) { return c == 0; }))
    return true;
  auto detector = detectors();
  const std::uint64_t frames = length / kFrame;
  std::uint64_t last_active_end = 0;
  std::uint64_t speech_frames = 0;
  for (std::uint64_t i = 0; i < frames; ++i) {
    const float p = detector->probability(frame_at(pcm, i));
    // A non-finite answer counts as activity but not as speech. Between 0.1 and 0.5 a frame also
    // only moves the end.
    if (!std::isfinite(p) || p > 0.1f) last_active_end = (i + 1) * kFrame;
    if (p > 0.5f) ++speech_frames;
  }
  // Only a tail the detector could not hear: it must be near silence by level alone.
  for (std::uint64_t at = frames * kFrame; at + 2 <= length; at += 2)
    if (std::abs(static_cast<int>(sample_at(pcm, at))) >= 328) return false;
  // 5,120 bytes are 160 ms and 10,240 are 320 ms. With activity ending at 5,120, `from` must be at
  // least 10,240 and the audio at least 15,360 long.
  return speech_frames > 3 && from >= last_active_end + 5'120 && length - last_active_end >= 10'240;
}

Cut quietest(std::string_view pcm, std::uint64_t limit, const DetectorFactory& detectors) {
  const std::uint64_t length = pcm.size();
  const std::uint64_t scanned = std::min(length, limit) / kFrame;
  auto detector = detectors();
  std::optional<std::uint64_t> first_speech;
  for (std::uint64_t i = 0; i < scanned && !first_speech; ++i)
    if (detector->probability(frame_at(pcm, i)) > 0.5f) first_speech = i;
  if (!first_speech) return {false, limit};

  // 176 ms after the first speech, and never before 2 s.
  const std::uint64_t first = std::max<std::uint64_t>(*first_speech + 11, 125);
  // Three frames past the limit, so a window centred on the limit can be complete.
  const std::uint64_t frames = std::min(length, limit + 1'536) / kFrame;
  const std::uint64_t last = limit / kFrame;
  if (first > last) return {false, limit};
  std::vector<double> energy(frames);
  for (std::uint64_t i = 0; i < frames; ++i) energy[i] = energy_of(pcm, i);

  std::optional<std::uint64_t> best;
  double best_window = 0;
  for (std::uint64_t c = first; c <= last; ++c) {
    // The window needs three whole frames on both sides of the candidate; near the end of short
    // audio they may be missing.
    if (c < 3 || c + 3 > frames) continue;
    double window = 0;
    for (std::uint64_t i = c - 3; i < c + 3; ++i) window += energy[i];
    // `<=`: on equal windows the later candidate wins.
    if (!best || window <= best_window) {
      best = c;
      best_window = window;
    }
  }
  if (!best) return {false, limit};
  return {true, *best * kFrame};
}

}  // namespace local_stt::speech
