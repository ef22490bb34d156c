// Silence trimming of recognition audio (16 kHz mono PCM16): long quiet stretches are cut out
// before recognition, keeping half a second at each edge, and the figures of each recording's
// trimming are kept for its job.
//
// A frame (512 bytes, 16 ms) is quiet when it is digital silence, or when voice activity is unlikely,
// its level is at most 32 (RMS, about -60 dBFS) and it carries no voiced pitch. A quiet run of at
// least 5 s loses all but 0.5 s at each end.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "apps/api/local_stt/latency_hooks.h"
#include "apps/api/local_stt/range.h"
#include "apps/api/local_stt/speech/detector.h"
#include "apps/api/transcription/error.h"
#include "apps/api/transcription/job.h"
#include "base/uuid.h"

namespace local_stt::silence {

inline constexpr std::size_t kFrameBytes = 512;
// The table forgets everything when a new recording arrives while it holds this many.
inline constexpr std::size_t kMaxEntries = 64;

// The trimming summaries of one service: the trimming step records the figures of a recording, and
// the job store takes them (once) into the job when an attempt ends. Thread-safe.
class Table {
 public:
  // Stores the summary of a recording's trimming (replacing an earlier one): byte counts of the
  // 16 kHz mono 16-bit audio before and after, and how long the step took. Holding 64 other
  // recordings, the table is emptied first.
  void record(const base::Uuid& recording_id, std::uint64_t input_bytes, std::uint64_t output_bytes,
              std::chrono::milliseconds took);
  // Removes and returns the summary stored for the recording, if any. Never fails.
  std::optional<transcription::AudioPreparation> take(const base::Uuid& recording_id);
  // Forgets the recording's summary. Never fails.
  void clear(const base::Uuid& recording_id);
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<base::Uuid, transcription::AudioPreparation> entries_;
};

// What a trimming pass reports to and listens with; shared by every pass of a service.
struct Context {
  std::shared_ptr<Table> table;
  LatencyHooks latency;  // empty: no latency details
  speech::DetectorFactory detectors = speech::speex_detectors();
};

// `Table::record` plus the six "silence_*" latency details of the recording.
void record(const Context& context, const base::Uuid& recording_id, std::uint64_t input_bytes,
            std::uint64_t output_bytes, std::chrono::milliseconds took);

// One scanning pass over one recording, fed its frames in order from the start.
class Scanner {
 public:
  explicit Scanner(std::unique_ptr<speech::Detector> detector);
  // One whole frame of 512 bytes. Never blocks.
  void push(std::span<const std::uint8_t, kFrameBytes> frame);
  // The removable ranges, ascending, closing a quiet run still open at the current position.
  std::vector<Range> finish() &&;

 private:
  bool quiet(std::span<const std::uint8_t, kFrameBytes> frame);
  std::unique_ptr<speech::Detector> detector_;
  bool in_quiet_ = false;
  std::uint64_t run_start_ = 0;
  std::uint64_t position_ = 0;
  std::vector<Range> ranges_;
};

// Whether a frame of 256 samples has a steady pitch between 80 and 400 Hz.
bool voiced(std::span<const std::int16_t, 256> samples);

// The input with its removable ranges cut out, recorded in the table. Odd-length input comes back
// unchanged (still recorded); bytes after the last whole frame are kept unscanned. CPU only.
std::string prepare(const Context& context, const base::Uuid& recording_id, std::string_view pcm);

// A recording's prepared PCM copy as saved beside it.
struct PreparedSource {
  base::Uuid recording_id;
  std::filesystem::path path;
  std::uint64_t length = 0;
};

// The result of `prepared_copy`: the source to recognise, and the trimmed temporary file it owns
// (deleted, failures ignored, when this is dropped). Move-only.
class PreparedCopy {
 public:
  PreparedCopy(PreparedSource source, std::optional<std::filesystem::path> temporary);
  PreparedCopy(PreparedCopy&& other) noexcept;
  PreparedCopy& operator=(PreparedCopy&& other) noexcept;
  PreparedCopy(const PreparedCopy&) = delete;
  PreparedCopy& operator=(const PreparedCopy&) = delete;
  ~PreparedCopy();

  const PreparedSource& source() const { return source_; }
  const std::optional<std::filesystem::path>& temporary() const { return temporary_; }

 private:
  PreparedSource source_;
  std::optional<std::filesystem::path> temporary_;
};

// Scans the prepared file frame by frame and, when something is removable, writes the kept pieces
// to ".inference-<uuid>.pcm" beside it; memory stays flat. Every failure is `audio_not_saved`
// "Saved audio is missing or unreadable." and leaves no file behind. Blocks on disk I/O: run it on
// the blocking pool; any thread.
transcription::Result<PreparedCopy> prepared_copy(const Context& context, const PreparedSource& source);

}  // namespace local_stt::silence
