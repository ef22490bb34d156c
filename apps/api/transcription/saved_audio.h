// A saved recording as a speech provider reads it: its metadata, the audio file, and a 16 kHz mono
// 16-bit little-endian PCM copy without header when one exists (path, length in bytes). Plain data.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>

#include "apps/api/transcription/recording.h"

namespace transcription {

struct SavedAudio {
  RecordingMetadata metadata;
  std::filesystem::path path;
  std::optional<std::pair<std::filesystem::path, std::uint64_t>> prepared;
};

}  // namespace transcription
