// The audio converter's invocation for a saved container file (WAV, Ogg, MP4, WebM, MP3, FLAC), and
// the errors the conversion steps share.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/api/helper_security/command.h"
#include "apps/api/transcription/error.h"

namespace local_stt::conversion {

// The converter's input format for a MIME type (parameters after ';' and surrounding white space
// ignored, case kept): "wav", "ogg", "mov", "matroska", "mp3", "flac"; none for any other type.
std::optional<std::string_view> input_format(std::string_view mime_type);

// The converter's arguments after its program path, ending in raw 16 kHz mono PCM16 on standard
// output.
std::vector<std::string> arguments(std::string_view format, const std::filesystem::path& canonical_path);

// The converter command: through the worker host when beside `ffmpeg`, cleared environment, standard
// input and error from and to the null device, standard output a pipe. Probes the file system.
helper_security::Command command(const std::filesystem::path& ffmpeg, std::string_view format,
                                 const std::filesystem::path& canonical_path);

// unsupported_capability "Local transcription does not support this audio container."
transcription::ApiError unsupported_container();
// unsupported_capability with the byte-limit sentence.
transcription::ApiError too_large();
// provider_timeout "Local transcription timed out; saved audio is retained for retry."
transcription::ApiError timed_out();

}  // namespace local_stt::conversion
