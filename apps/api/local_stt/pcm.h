// In-process conversion of a saved PCM16 WAV or RF64 file to recognition audio (16 kHz mono PCM16),
// so the common case needs no converter process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "apps/api/transcription/error.h"

namespace local_stt::pcm {

// The converted PCM, or none when the file is not a PCM16 WAV this can read (the converter must
// try). Errors: `audio_not_saved` "Cannot read saved PCM audio." (retryable) when it cannot be read
// or resampled; `unsupported_capability` with the byte-limit sentence when the file or the result
// passes `max_audio_bytes`. Blocks on disk I/O: run it on the blocking pool; any thread.
transcription::Result<std::optional<std::string>> convert(const std::filesystem::path& path,
                                                          std::uint64_t max_audio_bytes);

}  // namespace local_stt::pcm
