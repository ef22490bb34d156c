/*
 * Turns each kind of failure in a cloud transcription into one `ApiError` with a fixed message and
 * a decision on whether a retry makes sense. Failures without an HTTP status have their own small
 * functions, some of which `status_error` reuses for the statuses that mean the same. The
 * service's own text never enters a message; a 429 body is only searched for quota codes.
 */
#include "apps/api/providers/cloud/errors.h"

#include <array>

#include "base/http/retry_after.h"
#include "base/json/document.h"

namespace providers::cloud {

using transcription::ErrorCode;
using transcription::Retry;

// Not retryable, because the same request fails again until the key is changed.
ApiError missing_credential() {
  return error(ErrorCode::provider_unavailable, "Configure a valid server-side provider API key.", Retry::no);
}
ApiError missing_client() {
  return error(ErrorCode::provider_unavailable, "Cloud HTTP client could not initialize.", Retry::no);
}
ApiError storage_error() { return error(ErrorCode::storage_failed, "Saved audio could not be read.", Retry::yes); }
ApiError invalid_response() {
  return error(ErrorCode::invalid_provider_response,
               "Provider returned an incomplete or malformed transcription response.", Retry::yes);
}
ApiError unsupported_model() {
  return error(ErrorCode::unsupported_capability, "Selected provider/model is not supported by this cloud adapter.",
               Retry::no);
}
ApiError unsupported_format() {
  return error(ErrorCode::unsupported_capability,
               "Audio MIME type is unsupported by this adapter. Export a supported audio container.", Retry::no);
}
ApiError size_error() {
  return error(ErrorCode::unsupported_capability,
               "Audio is empty or exceeds the provider request-size limit. Saved audio is retained; use a smaller "
               "decodable file or another provider.",
               Retry::no);
}
ApiError error(ErrorCode code, std::string message, Retry retry) {
  return transcription::failure(code, std::move(message), retry);
}

// Every failure other than a timeout gets the general message; both kinds are retryable.
ApiError transport_error(Transport failure) {
  if (failure == Transport::timed_out)
    return error(ErrorCode::provider_timeout, "Cloud transcription timed out. Retry the saved recording.", Retry::yes);
  return error(ErrorCode::provider_failed, "Could not complete the cloud provider request.", Retry::yes);
}

namespace {


// The match is exact and case-sensitive, which is why the daily limit is listed in two spellings.
bool quota_code(std::string_view code) {
  constexpr std::array<std::string_view, 5> codes = {"insufficient_quota", "quota_exceeded",
                                                     "billing_hard_limit_reached", "daily_limit_exceeded",
                                                     "dailyLimitExceeded"};
  for (auto c : codes)
    if (c == code) return true;
  return false;
}

// Looks in the three places where an error code may stand. A body that is not JSON names no quota,
// so its 429 remains an ordinary, retryable rate limit.
bool names_quota(std::string_view body) {
  auto value = base::json::parse_value(body);
  if (!value) return false;
  for (const char* pointer : {"/error/code", "/error/type", "/error/errors/0/reason"}) {
    // A pointer into an array index that is no number, or a missing member, simply does not match.
    try {
      const auto ptr = base::json::Value::json_pointer(pointer);
      if (!value->contains(ptr)) continue;
      const auto& found = value->at(ptr);
      // The type check comes first: a numeric code such as 429 is passed over, and the next place
      // is tried.
      if (found.is_string() && quota_code(found.get_ref<const std::string&>())) return true;
    } catch (const std::exception&) {
      continue;
    }
  }
  return false;
}

// Bytes above 0x7E fail whether `char` is signed or not, since they are then negative or too
// large. Empty text passes.
bool visible_ascii(std::string_view text) {
  for (char c : text)
    if (!(c == '\t' || (c >= 0x20 && c <= 0x7E))) return false;
  return true;
}

}  // namespace

ApiError status_error(int status, std::optional<std::string_view> retry_after_header,
                      std::optional<std::string_view> body_429, std::uint64_t now_ms) {
  ApiError e;
  switch (status) {
    case 400:
    case 413:
    case 415:
    case 422:
      e = error(ErrorCode::invalid_request, "Provider rejected the audio or transcription settings.", Retry::no);
      break;
    case 401:
    case 403:
      e = error(ErrorCode::authentication_failed, "Provider rejected the server credential or its permissions.",
                Retry::no);
      break;
    case 404:
      e = unsupported_model();
      break;
    case 408:
    case 504:
      e = transport_error(Transport::timed_out);
      break;
    case 429:
      // Without a body the quota check is skipped and the limit counts as temporary.
      e = body_429 && names_quota(*body_429)
              ? error(ErrorCode::rate_limited,
                      "Provider quota is exhausted. Check its billing or daily allowance before retrying saved audio.",
                      Retry::no)
              : error(ErrorCode::rate_limited, "Provider rate limit reached. Retry later.", Retry::yes);
      break;
    default:
      // Of the remaining statuses only 5xx may be retried: 503 is, 409 is not.
      e = error(ErrorCode::provider_failed, "Cloud provider request failed.",
                status >= 500 && status <= 599 ? Retry::yes : Retry::no);
  }
  // The delay is read only for retryable errors, so a 401 with a retry header carries none.
  // `now_ms` is needed to turn an HTTP date into a wait.
  if (e.retryable && retry_after_header && visible_ascii(*retry_after_header))
    e.retry_after_ms = base::http::retry_after(*retry_after_header, now_ms);
  return e;
}

}  // namespace providers::cloud
