// Running the audio converter to its end under a deadline and a byte cap, with its whole process
// group killed on every path: success, failure, time-out and a stop request alike, so nothing it
// started outlives the call.
#pragma once

#include <chrono>
#include <cstdint>
#include <stop_token>
#include <string>

#include "apps/api/helper_security/command.h"
#include "apps/api/transcription/error.h"

namespace local_stt::conversion {

// Starts `command` (made by owned_command, standard output a pipe) and reads its output, at most
// `max_bytes`. Errors: "Local ffmpeg runtime could not start." (provider_unavailable), "Audio
// conversion failed; saved audio is retained for retry." (provider_failed) for a bad exit or read,
// the byte-limit error past `max_bytes`, "Local transcription timed out; saved audio is retained
// for retry." (provider_timeout) when `timeout` passes. A stop request ends it as a time-out. Blocks.
transcription::Result<std::string> run(const helper_security::Command& command, std::chrono::milliseconds timeout,
                                       std::uint64_t max_bytes, std::stop_token stop = {});

}  // namespace local_stt::conversion
