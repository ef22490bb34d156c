// One run of a text mode over a job's transcript (`ProcessingAttempt`), the request that started it
// (`ProcessRequest`, also the body of the start route) and its state (`AttemptState`). Each attempt
// is one file <job_id>/<attempt_id>.json in the modes folder.
//
// JSON: compact, keys in declaration order; `request_digest` is left out when absent, and so is
// `diagnostics` while it is empty. Reading ignores unknown keys except in a request, which refuses
// them; a repeated key, a missing required key or an unknown state tag refuses the attempt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "apps/api/cleanup/modes/context.h"
#include "apps/api/cleanup/modes/diagnostics.h"
#include "apps/api/cleanup/modes/records.h"
#include "apps/api/transcription/error.h"
#include "base/json/codec.h"
#include "base/uuid.h"

namespace cleanup::modes {

struct ProcessRequest {
  base::Uuid operation_id;  // chosen by the caller; the idempotency key of a start
  std::string profile_id;
  std::uint64_t profile_revision = 0;  // the revision the caller saw
  ContextSnapshot context;
  friend bool operator==(const ProcessRequest&, const ProcessRequest&) = default;
};

namespace attempt_state {
struct Pending {
  friend bool operator==(const Pending&, const Pending&) = default;
};
struct Succeeded {
  std::string text;
  friend bool operator==(const Succeeded&, const Succeeded&) = default;
};
struct Failed {
  transcription::ApiError error;
  friend bool operator==(const Failed&, const Failed&) = default;
};
}  // namespace attempt_state

struct AttemptState : std::variant<attempt_state::Pending, attempt_state::Succeeded, attempt_state::Failed> {
  using variant::variant;
};

struct ProcessingAttempt {
  base::Uuid id;
  base::Uuid job_id;
  std::uint64_t created_at_ms = 0;
  ModeProfile profile;  // a copy taken when the attempt was created
  ProcessRequest request;
  std::optional<std::string> request_digest;
  std::string raw_text;
  std::string input_text;  // after dictionary processing
  std::uint32_t prompt_version = 0;
  AttemptState state;
  diagnostics::Diagnostics diagnostics;
  friend bool operator==(const ProcessingAttempt&, const ProcessingAttempt&) = default;
};

}  // namespace cleanup::modes

namespace base::json {

template <>
struct Record<cleanup::modes::ProcessRequest> {
  using T = cleanup::modes::ProcessRequest;
  static constexpr std::string_view name = "ProcessRequest";
  static constexpr bool object_only = true;
  static constexpr auto fields =
      std::make_tuple(field("operation_id", &T::operation_id), field("profile_id", &T::profile_id),
                      field("profile_revision", &T::profile_revision), field("context", &T::context, kDefaultWhenAbsent));
};

template <>
struct Record<cleanup::modes::attempt_state::Pending> {
  static constexpr std::string_view name = "Pending";
  static constexpr bool skip_unknown = true;
  static constexpr auto fields = std::make_tuple();
};
template <>
struct Record<cleanup::modes::attempt_state::Succeeded> {
  using T = cleanup::modes::attempt_state::Succeeded;
  static constexpr std::string_view name = "Succeeded";
  static constexpr bool skip_unknown = true;
  static constexpr auto fields = std::make_tuple(field("text", &T::text));
};
template <>
struct Record<cleanup::modes::attempt_state::Failed> {
  using T = cleanup::modes::attempt_state::Failed;
  static constexpr std::string_view name = "Failed";
  static constexpr bool skip_unknown = true;
  static constexpr auto fields = std::make_tuple(field("error", &T::error));
};
template <>
struct Tagged<cleanup::modes::AttemptState> {
  using Variant = std::variant<cleanup::modes::attempt_state::Pending, cleanup::modes::attempt_state::Succeeded,
                               cleanup::modes::attempt_state::Failed>;
  static constexpr std::string_view tag = "state";
  static constexpr std::string_view name = "AttemptState";
  static constexpr std::array<std::string_view, 3> names = {"pending", "succeeded", "failed"};
};

template <>
struct Record<cleanup::modes::ProcessingAttempt> {
  using T = cleanup::modes::ProcessingAttempt;
  static constexpr std::string_view name = "ProcessingAttempt";
  static constexpr bool object_only = true;
  static constexpr bool skip_unknown = true;
  static constexpr auto fields = std::make_tuple(
      field("id", &T::id), field("job_id", &T::job_id), field("created_at_ms", &T::created_at_ms),
      field("profile", &T::profile), field("request", &T::request), field("request_digest", &T::request_digest),
      field("raw_text", &T::raw_text), field("input_text", &T::input_text),
      field("prompt_version", &T::prompt_version), field("state", &T::state),
      field("diagnostics", &T::diagnostics, kDefaultWhenAbsent | kOmitWhenEmpty));
};

}  // namespace base::json

BASE_JSON_EXTERN_CODEC(cleanup::modes::ProcessRequest);
BASE_JSON_EXTERN_CODEC(cleanup::modes::ProcessingAttempt);
