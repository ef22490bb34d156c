/*
 * Picks one cut in a chunk by trying three ways in turn: a pause after voice, a run of zero
 * samples, then the quietest place if the chunk is too long. A pause cut must lie between 2 s and
 * 14 s. The tail check loads a stretch of the file with some audio ahead of it and asks the speech
 * code whether the tail is quiet.
 */
#include "apps/api/local_stt/prepared_windows.h"

#include <array>
#include <cmath>
#include <span>
#include <string>

#include "apps/api/local_stt/speech.h"

namespace local_stt::prepared {
namespace {

constexpr std::uint64_t kBlock = 512;
constexpr std::uint64_t kZeroPiece = 320;
constexpr std::uint64_t kMinCut = 64'000;

// Samples beyond a short input stay zero, and bytes beyond the frame are ignored.
std::array<std::int16_t, speech::kDetectorFrameSamples> samples_of(std::string_view bytes) {
  std::array<std::int16_t, speech::kDetectorFrameSamples> out{};
  for (std::size_t i = 0; i + 1 < bytes.size() && i / 2 < out.size(); i += 2)
    out[i / 2] = static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[i])) |
                                           static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[i + 1])) << 8);
  return out;
}

std::vector<Range> two(std::uint64_t cut, std::uint64_t length) { return {Range{0, cut}, Range{cut, length}}; }

}  // namespace

std::vector<Range> window_ranges(std::string_view pcm, const speech::DetectorFactory& detectors) {
  const std::uint64_t length = pcm.size();
  bool long_cut = false;
  // Voice: a cut 160 ms after the last voice once 320 ms of quiet followed it.
  {
    auto detector = detectors();
    std::uint64_t speech_blocks = 0;
    std::uint64_t last_voice = 0;
    for (std::uint64_t at = 0; at + kBlock <= length; at += kBlock) {
      auto frame = samples_of(pcm.substr(at, kBlock));
      const float p = detector->probability(frame);
      if (p > 0.5f) ++speech_blocks;
      // Faint voice above 0.1 and non-finite results move the cut later, though they need not
      // count towards the four speech blocks.
      if (p > 0.1f || !std::isfinite(p)) last_voice = at + kBlock;
      if (speech_blocks >= 4) {
        const std::uint64_t cut = last_voice + 5'120;
        // With the last voice ending at 96,256, the cut is 101,376, taken once the block ending at
        // 106,496 is read.
        if (cut >= kMinCut && at + kBlock >= last_voice + 10'240) {
          if (cut <= kWindowLimit) return two(cut, length);
          // Skips the zero-sample pass; a chunk under 454,400 bytes then comes back whole.
          long_cut = true;
          break;
        }
      }
    }
  }
  // Digital silence: 300 ms of zero samples, cut 100 ms into them.
  if (!long_cut) {
    bool in_run = false;
    std::uint64_t run_start = 0;
    for (std::uint64_t at = 0; at + kZeroPiece <= length; at += kZeroPiece) {
      const auto piece = pcm.substr(at, kZeroPiece);
      const bool silent = piece.find_first_not_of('\0') == std::string_view::npos;
      if (!silent) {
        in_run = false;
        continue;
      }
      if (!in_run) run_start = at;
      in_run = true;
      if (run_start >= kMinCut && at + kZeroPiece - run_start >= 9'600) {
        const std::uint64_t cut = run_start + 3'200;
        if (cut <= kWindowLimit) return two(cut, length);
        // Later runs would cut later still.
        break;
      }
    }
  }
  if (length >= kLongChunk) {
    auto quiet = speech::quietest(pcm, kWindowLimit, detectors);
    return two(quiet.found ? quiet.offset : kWindowLimit, length);
  }
  // Empty input also ends here, as the single range {0, 0}.
  return {Range{0, length}};
}

bool quiet_after(const base::fs::File& file, std::uint64_t from, std::uint64_t to,
                 const speech::DetectorFactory& detectors) {
  if (from >= to) return from == to;
  // For from = 100,000 and to = 103,200 this reads 35,968 bytes starting at 67,232; q marks where
  // the tail begins in the buffer.
  const std::uint64_t q = std::min(from, kQuietContext);
  std::string buffer(to - (from - q), '\0');
  auto read = file.read_at(std::span(reinterpret_cast<std::uint8_t*>(buffer.data()), buffer.size()), from - q);
  if (!read.has_value()) return false;
  return speech::trailing_quiet(buffer, q, detectors);
}

}  // namespace local_stt::prepared
