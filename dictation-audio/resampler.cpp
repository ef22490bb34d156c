/*
 * Turns interleaved PCM into 16 kHz mono by averaging each frame's channels and filtering the
 * means with precomputed kernels. Creation builds one kernel per fractional position; each
 * completed frame then goes into a history buffer, and every output whose lookahead has arrived is
 * computed from it. Finishing releases the outputs still waiting. Frame and output counters run
 * from the start of the stream, so positions are exact integers and do not drift. Input already at
 * 16 kHz skips the filter and the history.
 */
#include "dictation-audio/resampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

namespace dictation_audio {
namespace {

constexpr std::uint32_t kMinRate = 8'000;
constexpr std::uint32_t kMaxRate = 384'000;
constexpr std::uint16_t kMaxChannels = 32;
// Caps the kernel table. 11025 Hz would need 16000 / 25 = 640 phases and gets 256, so its
// positions are rounded down to a phase.
constexpr std::size_t kMaxPhases = 256;

// Windowed sinc at distance x (input frames) from the output instant.
double kernel_value(double x, double fc, std::uint32_t half) {
  constexpr double pi = std::numbers::pi;
  const double h = static_cast<double>(half);
  if (std::fabs(x) >= h) return 0.0;
  // At x = 0 the quotient would be 0/0, so its limit 2 * fc is used. Regrouping these expressions
  // can change the last bits of the result.
  const double s = std::fabs(x) < 1e-12 ? 2.0 * fc : std::sin((2.0 * pi * fc) * x) / (x * pi);
  const double w = (0.5 * std::cos((x * pi) / h) + 0.42) + 0.08 * std::cos((x * (2.0 * pi)) / h);
  return s * w;
}

}  // namespace

std::int16_t quantize(double value) {
  const double r = std::round(value);  // halves away from zero
  // Clamp before the cast: converting an out-of-range double to int16_t is undefined.
  if (r <= -32768.0) return -32768;
  if (r >= 32767.0) return 32767;
  return static_cast<std::int16_t>(r);
}

std::expected<Resampler, std::string_view> Resampler::create(std::uint32_t rate,
                                                             std::uint16_t channels) {
  if (rate < kMinRate || rate > kMaxRate || channels < 1 || channels > kMaxChannels) {
    return std::unexpected("unsupported sample rate or channel count");
  }
  Resampler r;
  r.rate_ = rate;
  r.channels_ = channels;
  const std::uint32_t g = std::gcd(rate, kOutputRate);
  r.phase_count_ = std::min<std::size_t>(kOutputRate / g, kMaxPhases);
  // 32 frames per side for each started 48 kHz of input rate: 44100 gives 32, 88200 gives 64.
  r.half_ = 32 * ((rate + 47'999) / 48'000);
  // In cycles per input frame. From 16 kHz up it equals 7200 Hz, below the 8 kHz limit of the
  // output; at 48000 it is 0.15.
  r.cutoff_ = 0.45 * std::min(16000.0 / static_cast<double>(rate), 1.0);

  const std::size_t width = r.width();
  r.taps_.resize(r.phase_count_ * width);
  for (std::size_t p = 0; p < r.phase_count_; ++p) {
    const double delta = static_cast<double>(p) / static_cast<double>(r.phase_count_);
    double* kernel = &r.taps_[p * width];
    // -0.0 is the exact additive identity; starting from +0.0 would turn a sum of negative zeros
    // positive.
    double sum = -0.0;
    for (std::size_t j = 0; j < width; ++j) {
      const double x = static_cast<double>(static_cast<std::int64_t>(j) - r.half_) - delta;
      kernel[j] = kernel_value(x, r.cutoff_, r.half_);
      sum += kernel[j];
    }
    // Each phase then passes a constant signal unchanged.
    for (std::size_t j = 0; j < width; ++j) kernel[j] /= sum;
  }
  r.pending_.reserve(channels);
  return r;
}

std::expected<void, std::string_view> Resampler::push(std::span<const std::int16_t> samples,
                                                      std::vector<std::int16_t>& out) {
  if (finished_) return std::unexpected("resampler already finalized");
  for (const std::int16_t s : samples) {
    pending_.push_back(s);
    // A partial frame stays in pending_ across calls until its last channel arrives.
    if (pending_.size() < channels_) continue;
    double sum = 0.0;
    for (const std::int16_t c : pending_) sum += static_cast<double>(c);
    const double mean = sum / static_cast<double>(channels_);
    pending_.clear();
    ++frames_;
    if (rate_ == kOutputRate) {
      out.push_back(quantize(mean));
      ++emitted_;
    } else {
      history_.push_back(mean);
      emit(false, out);
    }
  }
  return {};
}

std::expected<void, std::string_view> Resampler::finish(std::vector<std::int16_t>& out) {
  if (finished_) return {};
  if (!pending_.empty()) return std::unexpected("incomplete channel frame");
  if (rate_ != kOutputRate) emit(true, out);
  // Set only on success, so a refused finish still lets the caller push the missing channels.
  finished_ = true;
  return {};
}

void Resampler::emit(bool final, std::vector<std::int16_t>& out) {
  const std::uint64_t rate = rate_;
  const std::uint64_t half = half_;
  const std::uint64_t end = frames_ * kOutputRate / rate;
  const std::size_t width = this->width();
  while (emitted_ < end) {
    const std::uint64_t position = emitted_ * rate;
    const std::uint64_t b = position / kOutputRate;
    // The last tap reads frame b + half, so that frame must exist: at 48 kHz the first output
    // waits for 33 frames.
    if (!final && b + half >= frames_) break;  // lookahead not yet arrived
    // The remainder picks the kernel. At 44.1 kHz output 1 has position 44100, so b = 2, remainder
    // 12100 and phase 160 * 12100 / 16000 = 121.
    const std::size_t p = phase_count_ * (position % kOutputRate) / kOutputRate;
    const double* kernel = &taps_[p * width];
    // Frames before the first and after the last count as silence: only the
    // taps whose frame exists take part, in tap order.
    const std::int64_t start = static_cast<std::int64_t>(b) - static_cast<std::int64_t>(half);
    const std::size_t j_begin = start < 0 ? static_cast<std::size_t>(-start) : 0;
    const std::size_t j_end = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(width),
                               static_cast<std::int64_t>(frames_) - start));
    // The kept history always begins at or before frame start + j_begin.
    const double* frame = history_.data() + history_head_ +
                          (start + static_cast<std::int64_t>(j_begin) -
                           static_cast<std::int64_t>(first_));
    double acc = -0.0;
    for (std::size_t j = j_begin; j < j_end; ++j) acc += kernel[j] * *frame++;
    out.push_back(quantize(acc));
    ++emitted_;

    // First frame the next output needs. At 48 kHz with 100 samples emitted that is 300 - 32 =
    // 268; dropping more would break the pointer arithmetic above.
    const std::int64_t keep_from =
        std::max<std::int64_t>(static_cast<std::int64_t>(emitted_ * rate / kOutputRate) -
                                   static_cast<std::int64_t>(half),
                               0);
    while (static_cast<std::int64_t>(first_) < keep_from && history_head_ < history_.size()) {
      ++history_head_;
      ++first_;
    }
  }
  // Compact the dropped front now and then so the buffer stays small.
  if (history_head_ > 4096 && history_head_ * 2 > history_.size()) {
    // Fewer live frames are moved than are dropped, which keeps the average cost per frame
    // constant. first_ is an absolute index and does not change.
    history_.erase(history_.begin(), history_.begin() + static_cast<std::ptrdiff_t>(history_head_));
    history_head_ = 0;
  }
}

}  // namespace dictation_audio
