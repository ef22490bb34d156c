// Where one local transcription sends its audio: the worker's endpoint, the model it serves, the
// converter, the worker's secrets and the limits. Read from the QUILLO_LOCAL_STT_ variables for a
// self-hosted server, or built from the managed runtime's loaded worker. Pure computation; any
// thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "apps/api/local_stt/managed/auth.h"
#include "apps/api/transcription/error.h"

namespace local_stt {

using Lookup = std::function<std::optional<std::string>(const char* name)>;

inline constexpr std::chrono::seconds kDefaultTimeout{300};
inline constexpr std::uint64_t kDefaultMaxAudioBytes = 67'108'864;
inline constexpr std::uint64_t kMaxAudioBytesLimit = 1'073'741'824;

struct LocalConfig {
  std::string url;  // the worker's transcription endpoint
  std::string model;
  std::filesystem::path model_path;
  std::filesystem::path ffmpeg;
  std::optional<managed::auth::WorkerAuth> auth;  // a managed worker's; none for a self-hosted server
  std::chrono::seconds timeout = kDefaultTimeout;
  std::uint64_t max_audio_bytes = kDefaultMaxAudioBytes;

  // The self-hosted server the environment names. Nothing when the URL or model is unset or not
  // UTF-8, the model path is unset, or a number is set but malformed; unset numbers take their
  // defaults. No checks beyond reading: `accept` judges the values.
  static std::optional<LocalConfig> from_env(const Lookup& env);

  friend bool operator==(const LocalConfig&, const LocalConfig&) = default;
};

// A decimal unsigned 64-bit value: an optional "+", then digits only, without overflow.
std::optional<std::uint64_t> parse_unsigned(std::string_view text);

// Whether a self-hosted configuration may be used: an absolute http(s) URL whose path is exactly
// "/inference", without credentials, query or fragment, and whose scheme is https or, on a
// loopback host only, http (audio never crosses a network in the clear); the model `whisper-tiny`
// or `ivrit-turbo`; absolute paths; a non-zero timeout; an audio limit of 1 byte to 1 GiB. The
// configuration sentence (provider_unavailable, not retryable) otherwise.
transcription::Result<void> accept(const LocalConfig& config);

// The provider-wide limits used for managed workers, read leniently: a malformed, zero or
// out-of-range value means the default.
std::chrono::seconds provider_timeout(const Lookup& env);
std::uint64_t provider_max_audio_bytes(const Lookup& env);

}  // namespace local_stt
