// The table of silence-trimming summaries of one service: the trimming step records the figures of
// a recording, and the job store takes them (once) into the job when an attempt ends. Thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "apps/api/transcription/job.h"
#include "base/uuid.h"

namespace local_stt::silence {

class Table {
 public:
  // Stores the summary of a recording's trimming (replacing an earlier one): byte counts of the
  // 16 kHz mono 16-bit audio before and after, and how long the step took.
  void record(const base::Uuid& recording_id, std::uint64_t input_bytes, std::uint64_t output_bytes,
              std::chrono::milliseconds took);
  // Removes and returns the summary stored for the recording, if any. Never fails.
  std::optional<transcription::AudioPreparation> take(const base::Uuid& recording_id);

 private:
  std::mutex mutex_;
  std::unordered_map<base::Uuid, transcription::AudioPreparation> entries_;
};

}  // namespace local_stt::silence
