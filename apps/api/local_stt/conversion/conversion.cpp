/*
 * Prepares the converter run that turns a recording into raw 16 kHz mono 16-bit PCM, and defines
 * the errors a conversion can report. `input_format` maps the MIME type to a format name, which
 * `command` passes with the file path into the argument list. Nothing is started here.
 */
#include "apps/api/local_stt/conversion/conversion.h"

#include <array>
#include <utility>

#include "apps/api/local_stt/process/process.h"
#include "base/unicode/unicode.h"

namespace local_stt::conversion {

std::optional<std::string_view> input_format(std::string_view mime_type) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kFormats = {{
      {"audio/wav", "wav"},       {"audio/wave", "wav"},       {"audio/x-wav", "wav"},
      {"audio/ogg", "ogg"},       {"application/ogg", "ogg"},  {"audio/mp4", "mov"},
      {"video/mp4", "mov"},       {"audio/x-m4a", "mov"},      {"audio/webm", "matroska"},
      {"video/webm", "matroska"}, {"audio/mpeg", "mp3"},       {"audio/flac", "flac"},
      {"audio/x-flac", "flac"},
  }};
  // Parameters are cut off first, so "audio/ogg; codecs=opus" matches as "audio/ogg". The
  // comparison is case-sensitive: "Audio/Ogg" finds no format.
  const auto essence = base::unicode::trim(mime_type.substr(0, mime_type.find(';')));
  for (const auto& [type, format] : kFormats)
    if (essence == type) return format;
  return std::nullopt;
}

std::vector<std::string> arguments(std::string_view format, const std::filesystem::path& canonical_path) {
  // Only local files and the output pipe: a crafted container cannot make the converter fetch
  // anything. The format is named, never guessed from the content.
  return {"-nostdin", "-v",   "error",  "-protocol_whitelist", "file,pipe", "-f",    std::string(format),
          "-i",       canonical_path.string(), "-vn", "-ar",   "16000",     "-ac",   "1",
          "-c:a",     "pcm_s16le", "-f", "s16le", "pipe:1"};
}

helper_security::Command command(const std::filesystem::path& ffmpeg, std::string_view format,
                                 const std::filesystem::path& canonical_path) {
  auto command = process::owned_command(ffmpeg);
  for (auto& a : arguments(format, canonical_path)) command.arg(std::move(a));
  // Standard output carries the PCM itself, so it must be a pipe. Error text is discarded, which
  // leaves no converter message to read after a failure.
  command.stdin_(helper_security::Stdio::null)
      .stdout_(helper_security::Stdio::pipe)
      .stderr_(helper_security::Stdio::null);
  return command;
}

transcription::ApiError unsupported_container() {
  return transcription::failure(transcription::ErrorCode::unsupported_capability,
                                "Local transcription does not support this audio container.", transcription::Retry::no);
}

// Not retryable, because the same audio under the same limit would be refused again.
transcription::ApiError too_large() {
  return transcription::failure(transcription::ErrorCode::unsupported_capability,
                                "Audio exceeds the configured local byte limit; retained audio can be segmented or "
                                "retried with a larger limit.",
                                transcription::Retry::no);
}

transcription::ApiError timed_out() {
  return transcription::failure(transcription::ErrorCode::provider_timeout,
                                "Local transcription timed out; saved audio is retained for retry.",
                                transcription::Retry::yes);
}

}  // namespace local_stt::conversion
