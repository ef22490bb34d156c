#include "apps/api/local_stt/silence.h"

#include <fcntl.h>

#include <array>
#include <cmath>
#include <utility>

#include "base/fs/entry.h"
#include "base/fs/file.h"

namespace local_stt::silence {
namespace {

// 16 kHz mono 16-bit audio: 32 bytes per millisecond.
constexpr std::uint64_t kBytesPerMs = 32;

}  // namespace

void Table::record(const base::Uuid& recording_id, std::uint64_t input_bytes, std::uint64_t output_bytes,
                   std::chrono::milliseconds took) {
  transcription::AudioPreparation p;
  p.input_bytes = input_bytes;
  p.output_bytes = output_bytes;
  p.input_ms = input_bytes / kBytesPerMs;
  p.output_ms = output_bytes / kBytesPerMs;
  p.removed_ms = (input_bytes > output_bytes ? input_bytes - output_bytes : 0) / kBytesPerMs;
  p.preparation_ms = took.count() < 0 ? 0 : static_cast<std::uint64_t>(took.count());
  std::lock_guard g(mutex_);
  // Bounded by forgetting everything rather than by age: a summary is wanted only for the few
  // recordings in flight, and an ordering would cost more than it saves.
  if (entries_.size() >= kMaxEntries && !entries_.contains(recording_id)) entries_.clear();
  entries_[recording_id] = p;
}

void Table::clear(const base::Uuid& recording_id) {
  std::lock_guard g(mutex_);
  entries_.erase(recording_id);
}

std::size_t Table::size() const {
  std::lock_guard g(mutex_);
  return entries_.size();
}

std::optional<transcription::AudioPreparation> Table::take(const base::Uuid& recording_id) {
  std::lock_guard g(mutex_);
  auto it = entries_.find(recording_id);
  if (it == entries_.end()) return std::nullopt;
  auto p = it->second;
  entries_.erase(it);
  return p;
}

}  // namespace local_stt::silence

namespace local_stt::silence {
namespace {

// Voice activity this unlikely, at a level this low, is room noise unless it has pitch.
constexpr float kQuietProbability = 0.2f;
constexpr double kQuietLevel = 32.0;
// A quiet run this long is cut, keeping this much at each end.
constexpr std::uint64_t kShortestCut = 160'000;  // 5 s
constexpr std::uint64_t kKeptEdge = 16'000;      // 0.5 s
constexpr std::size_t kCopyChunk = 65'536;

std::int16_t sample_at(std::span<const std::uint8_t> bytes, std::size_t i) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
}

transcription::ApiError unreadable() {
  return transcription::failure(transcription::ErrorCode::audio_not_saved, "Saved audio is missing or unreadable.",
                                transcription::Retry::no);
}

std::chrono::milliseconds since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

// The length of `input` once `ranges` are cut out of it.
std::uint64_t kept_length(std::uint64_t input, const std::vector<Range>& ranges) {
  std::uint64_t removed = 0;
  for (const auto& r : ranges) removed += r.size();
  return input - removed;
}

}  // namespace

void record(const Context& context, const base::Uuid& recording_id, std::uint64_t input_bytes,
            std::uint64_t output_bytes, std::chrono::milliseconds took) {
  if (context.table) context.table->record(recording_id, input_bytes, output_bytes, took);
  const auto& detail = context.latency.detail;
  if (!detail) return;
  const std::uint64_t removed = input_bytes >= output_bytes ? input_bytes - output_bytes : 0;
  const std::uint64_t ms = took.count() < 0 ? 0 : static_cast<std::uint64_t>(took.count());
  detail(recording_id, "silence_input_bytes", input_bytes);
  detail(recording_id, "silence_output_bytes", output_bytes);
  detail(recording_id, "silence_input_ms", input_bytes / kPcmBytesPerMs);
  detail(recording_id, "silence_output_ms", output_bytes / kPcmBytesPerMs);
  detail(recording_id, "silence_removed_ms", removed / kPcmBytesPerMs);
  detail(recording_id, "silence_prepare_ms", ms);
}

bool voiced(std::span<const std::int16_t, 256> s) {
  std::array<double, 128> x;
  double sum = 0;
  for (std::size_t k = 0; k < 128; ++k) {
    x[k] = s[2 * k];
    sum += x[k];
  }
  const double m = sum * (1.0 / 128.0);
  for (auto& v : x) v -= m;
  // Lags of 2.5 to 12.5 ms at the halved rate: fundamentals from 80 to 400 Hz.
  for (std::size_t lag = 20; lag <= 100; lag += 4) {
    double c = 0, a = 0, b = 0;
    for (std::size_t k = 0; k + lag < 128; ++k) {
      c += x[k] * x[k + lag];
      a += x[k] * x[k];
      b += x[k + lag] * x[k + lag];
    }
    if (a <= 1 || b <= 1) continue;
    if (c > 0.9 * std::sqrt(a * b)) return true;
  }
  return false;
}

Scanner::Scanner(std::unique_ptr<speech::Detector> detector) : detector_(std::move(detector)) {}

bool Scanner::quiet(std::span<const std::uint8_t, kFrameBytes> frame) {
  std::array<std::int16_t, 256> s;
  double energy = 0;
  bool all_zero = true;
  for (std::size_t i = 0; i < 256; ++i) {
    s[i] = sample_at(frame, i);
    energy += static_cast<double>(s[i]) * s[i];
    all_zero = all_zero && s[i] == 0;
  }
  // The detector hears every frame, so its history stays continuous whatever is decided here.
  const float p = detector_->probability(s);
  if (all_zero) return true;
  if (std::isfinite(p) && p < kQuietProbability && energy <= kQuietLevel * kQuietLevel * 256) return !voiced(s);
  return false;
}

void Scanner::push(std::span<const std::uint8_t, kFrameBytes> frame) {
  if (quiet(frame)) {
    if (!in_quiet_) {
      in_quiet_ = true;
      run_start_ = position_;
    }
  } else if (in_quiet_) {
    in_quiet_ = false;
    if (position_ - run_start_ >= kShortestCut) ranges_.push_back({run_start_ + kKeptEdge, position_ - kKeptEdge});
  }
  position_ += kFrameBytes;
}

std::vector<Range> Scanner::finish() && {
  if (in_quiet_ && position_ - run_start_ >= kShortestCut)
    ranges_.push_back({run_start_ + kKeptEdge, position_ - kKeptEdge});
  in_quiet_ = false;
  return std::move(ranges_);
}

std::string prepare(const Context& context, const base::Uuid& recording_id, std::string_view pcm) {
  const auto start = std::chrono::steady_clock::now();
  std::string out;
  if (pcm.size() % 2 != 0) {
    out.assign(pcm);
  } else {
    Scanner scanner(context.detectors());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(pcm.data());
    for (std::size_t at = 0; at + kFrameBytes <= pcm.size(); at += kFrameBytes)
      scanner.push(std::span<const std::uint8_t, kFrameBytes>(bytes + at, kFrameBytes));
    const auto ranges = std::move(scanner).finish();
    out.reserve(kept_length(pcm.size(), ranges));
    std::uint64_t from = 0;
    for (const auto& r : ranges) {
      out.append(pcm.substr(from, r.start - from));
      from = r.end;
    }
    out.append(pcm.substr(from));
  }
  record(context, recording_id, pcm.size(), out.size(), since(start));
  return out;
}

PreparedCopy::PreparedCopy(PreparedSource source, std::optional<std::filesystem::path> temporary)
    : source_(std::move(source)), temporary_(std::move(temporary)) {}

PreparedCopy::PreparedCopy(PreparedCopy&& other) noexcept
    : source_(std::move(other.source_)), temporary_(std::exchange(other.temporary_, std::nullopt)) {}

PreparedCopy& PreparedCopy::operator=(PreparedCopy&& other) noexcept {
  if (this != &other) {
    if (temporary_) (void)base::fs::remove_file(*temporary_);
    source_ = std::move(other.source_);
    temporary_ = std::exchange(other.temporary_, std::nullopt);
  }
  return *this;
}

PreparedCopy::~PreparedCopy() {
  // Best effort: a trimmed copy left behind holds only audio the recording already keeps.
  if (temporary_) (void)base::fs::remove_file(*temporary_);
}

transcription::Result<PreparedCopy> prepared_copy(const Context& context, const PreparedSource& source) {
  const auto start = std::chrono::steady_clock::now();
  auto file = base::fs::File::open_for_read(source.path);
  if (!file) return std::unexpected(unreadable());
  const auto size = file->size();
  const std::uint64_t length = source.length;
  if (!size || length == 0 || length % 2 != 0 || *size != length) return std::unexpected(unreadable());

  Scanner scanner(context.detectors());
  std::array<std::uint8_t, kFrameBytes> frame;
  for (std::uint64_t i = 0; i < length / kFrameBytes; ++i) {
    if (!file->read_at(frame, i * kFrameBytes)) return std::unexpected(unreadable());
    scanner.push(frame);
  }
  const auto ranges = std::move(scanner).finish();
  if (ranges.empty()) {
    record(context, source.recording_id, length, length, since(start));
    return PreparedCopy(source, std::nullopt);
  }

  const std::uint64_t kept = kept_length(length, ranges);
  auto temporary = source.path.parent_path() / (".inference-" + base::Uuid::v4().to_string() + ".pcm");
  // Created new, so a failure here never touches a file that something else holds by that name;
  // readable by the user alone, like the recording it is cut from.
  auto out = base::fs::File::open(temporary, O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (!out) return std::unexpected(unreadable());
  PreparedSource trimmed = source;
  trimmed.path = temporary;
  trimmed.length = kept;
  // Owns the file from here, so every failure below removes it.
  PreparedCopy copy(std::move(trimmed), temporary);
  std::vector<std::uint8_t> chunk(kCopyChunk);
  auto copy_span = [&](std::uint64_t from, std::uint64_t to) -> bool {
    while (from < to) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kCopyChunk, to - from));
      const std::span<std::uint8_t> piece(chunk.data(), n);
      if (!file->read_at(piece, from) || !out->write_all(std::span<const std::uint8_t>(piece))) return false;
      from += n;
    }
    return true;
  };
  std::uint64_t from = 0;
  for (const auto& r : ranges) {
    if (!copy_span(from, r.start)) return std::unexpected(unreadable());
    from = r.end;
  }
  if (!copy_span(from, length) || !out->close()) return std::unexpected(unreadable());
  record(context, source.recording_id, length, kept, since(start));
  return copy;
}

}  // namespace local_stt::silence
