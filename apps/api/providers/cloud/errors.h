// The failures of the cloud speech adapters: fixed errors, the mapping of a service's HTTP status
// (with its Retry-After and, for 429, its quota code) and of a failed transfer. Every failure a
// cloud adapter reports is built here, so the words and the retry rules live in one place.
// No I/O; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "apps/api/transcription/error.h"

namespace providers::cloud {

using transcription::ApiError;

ApiError missing_credential();
ApiError missing_client();
ApiError storage_error();
ApiError invalid_response();
ApiError unsupported_model();
ApiError unsupported_format();
ApiError size_error();
ApiError error(transcription::ErrorCode code, std::string message, transcription::Retry retry);

// How a request failed before an answer could be read: the client's time-out, or anything else
// (refused, reset, TLS, a request body that failed while it was sent).
enum class Transport : bool { timed_out, failed };
ApiError transport_error(Transport failure);

// The error of a non-2xx answer. `retry_after` is the answer's header when present; `body_429`
// what was read of a 429 body (at most 16,384 bytes, nothing when it was larger or unreadable).
// `now_ms` bounds the delay so that now + delay stays a safe JSON integer.
ApiError status_error(int status, std::optional<std::string_view> retry_after,
                      std::optional<std::string_view> body_429, std::uint64_t now_ms);

}  // namespace providers::cloud
