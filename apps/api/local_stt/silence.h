// The process-wide table of silence-trimming summaries: the trimming step records the figures of a
// recording, and the job store takes them (once) into the job when an attempt ends. Thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "apps/api/transcription/job.h"
#include "base/uuid.h"

namespace local_stt::silence {

// Stores the summary of a recording's trimming (replacing an earlier one): byte counts of the 16 kHz
// mono 16-bit audio before and after, and how long the step took.
void record(const base::Uuid& recording_id, std::uint64_t input_bytes, std::uint64_t output_bytes,
            std::chrono::milliseconds took);
// Removes and returns the summary stored for the recording, if any. Never fails.
std::optional<transcription::AudioPreparation> take(const base::Uuid& recording_id);

}  // namespace local_stt::silence
