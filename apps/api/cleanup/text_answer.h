// How a cloud text service's answer is judged: the error of a refused status, the in-band error of
// a successful one, the cool-down a status asks for, the token counts it reports, and the model's
// text taken from the service's own answer shape. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "apps/api/cleanup/interfaces/text_facts.h"
#include "apps/api/transcription/error.h"
#include "apps/api/transcription/request.h"
#include "base/json/document.h"

namespace cleanup {

// "invalid_provider_response", retryable: the answer was too large, not JSON or not of its
// service's shape.
transcription::ApiError malformed_output();

// Whether the selection is a custom model changes the sentence of a refused model (400, 404, 422).
enum class ModelOrigin : bool { builtin, custom };

// The error of an answer whose status lies outside 200 to 299 (3xx included: redirects are not
// followed).
transcription::ApiError status_error(int status, ModelOrigin origin);

// Seconds of cool-down a 429 or 503 answer asks for, from its retry-after header: 5 when missing or
// not visible ASCII, else decimal seconds with an optional "+", else the whole seconds until an
// HTTP date (0 when past), else 5. Not yet clamped.
std::uint64_t retry_after_seconds(std::optional<std::string_view> header, std::uint64_t now_unix_ms);

// The in-band failure of a 2xx answer: none when the top-level "error" is absent or null. The
// second member says whether the service asked for a cool-down (code 429).
struct InBandError {
  transcription::ApiError error;
  bool cool_down = false;
};
std::optional<InBandError> in_band_error(const base::json::Value& answer);

// The usage counts and serving host an answer reports, in the fields a request records.
void usage_facts(const base::json::Value& answer, TextFacts& facts);

// The model's text from an answer of `provider`'s shape; `malformed_output()` when the shape is
// wrong or the text is empty. OpenRouter's text is unfenced.
transcription::Result<std::string> parse(transcription::ProviderId provider, const base::json::Value& answer);

// A model answer wrapped in a Markdown code fence, unwrapped: "```json ... ```" (at least 10
// characters) or "``` ... ```" (at least 6), the inside trimmed; anything else unchanged and
// untrimmed. A view into `text`.
std::string_view unfence(std::string_view text);

}  // namespace cleanup
