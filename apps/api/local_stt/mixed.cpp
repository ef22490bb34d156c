/*
 * Judges PCM in 10 ms frames by mean square and turns pauses into cut offsets, counted in bytes at
 * 32,000 a second. Both splitters emit adjoining ranges and close with one that runs to the end,
 * so no byte is lost or doubled. The first waits for a pause to end and cuts in its middle; the
 * live one cuts while the pause still lasts.
 */
#include "apps/api/local_stt/mixed.h"

#include <cstdint>

namespace local_stt::mixed {
namespace {

constexpr std::uint64_t kFrame = 320;  // 10 ms
// -30 dBFS as a mean square of raw samples: 32,768² / 1,000.
constexpr double kQuietMeanSquare = 32768.0 * 32768.0 / 1000.0;

// Needs at + 2 * samples within pcm. A steady amplitude of 1,036 has a mean square of 1,073,296
// and is quiet; 1,037 gives 1,075,369 and is loud.
double sum_of_squares(std::string_view pcm, std::uint64_t at, std::uint64_t samples) {
  double sum = 0;
  for (std::uint64_t i = 0; i < samples; ++i) {
    const auto lo = static_cast<std::uint8_t>(pcm[at + 2 * i]);
    const auto hi = static_cast<std::uint8_t>(pcm[at + 2 * i + 1]);
    const double s = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
    sum += s * s;
  }
  return sum;
}

void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
void put_u16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>(v >> 8));
}

}  // namespace

std::vector<Range> ranges(std::string_view pcm) {
  const std::uint64_t length = pcm.size();
  std::vector<Range> out;
  std::uint64_t e = 0;
  std::uint64_t h = 0;
  bool in_quiet = false;
  for (std::uint64_t m = 0; m < length; m += kFrame) {
    const std::uint64_t bytes = std::min(kFrame, length - m);
    const std::uint64_t samples = bytes / 2;
    // A last frame of one byte has no sample: it cannot be judged quiet.
    const bool quiet = samples > 0 && sum_of_squares(pcm, m, samples) / static_cast<double>(samples) <= kQuietMeanSquare;
    if (quiet) {
      if (!in_quiet) h = m;
    } else if (in_quiet && m - h >= 6'400) {
      // A pause from 96,000 to 105,600 is cut at 100,800; clearing the low bit keeps samples
      // whole.
      const std::uint64_t o = ((h + m) / 2) & ~std::uint64_t{1};
      if (o >= e + 64'000 && length - o >= 32'000) {
        out.push_back({e, o});
        e = o;
      }
    }
    if (m >= e + 960'000) {
      out.push_back({e, m});
      e = m;
      in_quiet = false;
    } else {
      in_quiet = quiet;
    }
  }
  if (e < length) out.push_back({e, length});
  return out;
}

std::vector<Range> live_ranges(std::string_view pcm) {
  const std::uint64_t length = pcm.size();
  // A partial frame stays unjudged, so cuts already found do not move when audio is appended.
  const std::uint64_t whole = length / kFrame;
  std::vector<Range> out;
  std::uint64_t r = 0;
  std::uint64_t q = 0;
  bool in_quiet = false;
  for (std::uint64_t i = 0; i < whole; ++i) {
    const std::uint64_t s = i * kFrame;
    const bool quiet = sum_of_squares(pcm, s, kFrame / 2) / 160.0 <= kQuietMeanSquare;
    if (quiet) {
      if (!in_quiet) q = s;
      // A pause from 57,600 in a range from 0 cannot cut here, however long: 60,800 is short of
      // 64,000. After a cut r equals q + 3,200, which bars a second one in the same pause.
      if (s + kFrame - q >= 9'600 && q + 3'200 >= r + 64'000) {
        out.push_back({r, q + 3'200});
        r = q + 3'200;
      }
    }
    if (s >= r + 256'000) {
      out.push_back({r, s});
      r = s;
      in_quiet = false;
    } else {
      in_quiet = quiet;
    }
  }
  if (r < length) out.push_back({r, length});
  return out;
}

std::string wav(std::string_view pcm) {
  const auto n = static_cast<std::uint32_t>(pcm.size());
  std::string out;
  out.reserve(44 + pcm.size());
  out += "RIFF";
  // The RIFF size leaves out its first 8 bytes.
  put_u32(out, n + 36);
  out += "WAVEfmt ";
  put_u32(out, 16);
  put_u16(out, 1);
  put_u16(out, 1);
  put_u32(out, 16'000);
  put_u32(out, 32'000);
  put_u16(out, 2);
  put_u16(out, 16);
  out += "data";
  put_u32(out, n);
  out.append(pcm);
  return out;
}

}  // namespace local_stt::mixed
