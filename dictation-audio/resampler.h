#pragma once
// Incremental conversion of interleaved signed 16-bit PCM at any device rate
// and channel count to 16 kHz mono signed 16-bit PCM.
//
// The arithmetic is fixed to the bit (windowed-sinc kernels in double
// precision, a fixed summation order, rounding half away from zero), so the
// same input always yields the same output on every machine built with
// -ffp-contract=off. Over a whole stream the output holds exactly
// floor(frames * 16000 / rate) samples, aligned to the first input frame with
// no delay. Memory stays bounded however long the stream runs.
//
// Not thread-safe: one resampler per stream, used from one thread at a time.
// No I/O, never blocks.

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

namespace dictation_audio {

inline constexpr std::uint32_t kOutputRate = 16'000;

class Resampler {
 public:
  // "unsupported sample rate or channel count" unless 8000 <= rate <= 384000
  // and 1 <= channels <= 32.
  static std::expected<Resampler, std::string_view> create(std::uint32_t rate,
                                                           std::uint16_t channels);

  // Takes interleaved samples (a slice may end inside a frame; the rest of the
  // frame comes with the next push) and appends every 16 kHz sample that is
  // now fully determined. Fails with "resampler already finalized" after a
  // successful finish, consuming nothing.
  std::expected<void, std::string_view> push(std::span<const std::int16_t> samples,
                                             std::vector<std::int16_t>& out);

  // Emits the remaining samples, reading the audio after the last frame as
  // silence. Fails with "incomplete channel frame" while part of a frame is
  // pending (the resampler stays usable). A second finish does nothing.
  std::expected<void, std::string_view> finish(std::vector<std::int16_t>& out);

  std::uint32_t rate() const { return rate_; }
  std::uint16_t channels() const { return channels_; }
  std::size_t phase_count() const { return phase_count_; }
  std::uint32_t half_length() const { return half_; }
  double cutoff() const { return cutoff_; }
  // Tap j of kernel p; 2 * half_length() + 1 taps per kernel.
  double tap(std::size_t phase, std::size_t j) const { return taps_[phase * width() + j]; }
  // Frames currently held for the filter; stays near 2H + rate / 16000.
  std::size_t history_size() const { return history_.size() - history_head_; }

 private:
  Resampler() = default;
  std::size_t width() const { return 2 * std::size_t{half_} + 1; }
  void emit(bool final, std::vector<std::int16_t>& out);

  std::vector<double> taps_;  // phase_count_ kernels of width() taps, row-major
  // Mono frames still needed; the live part starts at history_head_ and its
  // first element is absolute frame first_.
  std::vector<double> history_;
  std::size_t history_head_ = 0;
  std::vector<std::int16_t> pending_;
  std::uint32_t rate_ = 0;
  std::uint16_t channels_ = 0;
  std::uint32_t half_ = 0;
  std::size_t phase_count_ = 0;
  double cutoff_ = 0;
  std::uint64_t first_ = 0;
  std::uint64_t frames_ = 0;
  std::uint64_t emitted_ = 0;
  bool finished_ = false;
};

// Nearest integer, halves away from zero, clamped to the signed 16-bit range.
std::int16_t quantize(double value);

}  // namespace dictation_audio
