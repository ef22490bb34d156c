// Sending one request to a cloud speech service and judging its answer: a 2xx body of at most
// 4,000,000 bytes parsed as JSON; any other status mapped to its error (only a 429 body is read,
// at most 16,384 bytes, for a quota code); a transfer that fails mapped to the time-out or the
// request failure. Blocks for the transfer; any thread.
#pragma once

#include <cstdint>
#include <stop_token>

#include "apps/api/transcription/error.h"
#include "base/http/client.h"
#include "base/json/document.h"

namespace providers::cloud {

inline constexpr std::uint64_t kMaxAnswerBytes = 4'000'000;
inline constexpr std::uint64_t kMaxRateLimitBody = 16'384;

// A judged answer: the parsed body of a 2xx, with the head for the headers a caller needs.
struct JsonAnswer {
  base::http::Head head;
  base::json::Value body;
};

transcription::ApiError transport_error(const base::http::Error& error);

// The raw exchange: the head and, for a 2xx, the body within the cap; for a 429, up to 16,384
// bytes of its body. An error only when no head arrived, or a 2xx body could not be read.
struct Exchange {
  base::http::Head head;
  std::string body;
  bool body_too_large = false;
};
transcription::Result<Exchange> exchange(const base::http::Client& client, const base::http::Request& request,
                                         std::stop_token stop);

// The answer of an exchange: the parsed 2xx body, or the error of its status.
transcription::Result<base::json::Value> response_json(const Exchange& answer, std::uint64_t now_ms);

}  // namespace providers::cloud
