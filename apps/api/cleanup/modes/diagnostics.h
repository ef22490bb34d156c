// What a mode run records about itself (`Diagnostics`) and about each model request it made
// (`ModelAttempt`). Durations are whole milliseconds, truncated.
//
// JSON: keys in declaration order. An unset optional is null except `rejection`, which is left out
// like a zero `original_sentences`; `model_attempts` is always written. Reading ignores unknown
// keys and refuses repeated ones; only `processing_ms` and `reused_draft` are required of a
// diagnostics object, and `selection`, `role`, `state` and `elapsed_ms` of a model attempt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/api/cleanup/modes/receipt.h"
#include "apps/api/transcription/error.h"
#include "apps/api/transcription/request.h"
#include "base/json/codec.h"

namespace cleanup::modes::diagnostics {

// The texts of `ModelAttempt::role` and `ModelAttempt::state`.
namespace role {
inline constexpr std::string_view primary = "primary";
inline constexpr std::string_view fallback = "fallback";
}  // namespace role
namespace state {
inline constexpr std::string_view pending = "pending";
inline constexpr std::string_view succeeded = "succeeded";
inline constexpr std::string_view failed = "failed";
inline constexpr std::string_view abandoned = "abandoned";
inline constexpr std::string_view timed_out = "timed_out";
}  // namespace state

struct ModelAttempt {
  bool local_capacity_exhausted = false;
  transcription::ModelSelection selection;
  std::string role;
  std::string state;
  std::uint64_t elapsed_ms = 0;
  std::uint64_t started_after_ms = 0;  // after the run's start
  std::optional<transcription::ErrorCode> error;
  std::optional<std::string> rejection;
  std::optional<std::string> served_by;
  friend bool operator==(const ModelAttempt&, const ModelAttempt&) = default;
};

struct Diagnostics {
  bool local_capacity_exhausted = false;
  std::uint64_t processing_ms = 0;
  std::optional<std::uint64_t> first_response_ms;
  std::optional<std::uint64_t> response_complete_ms;
  std::optional<std::uint64_t> input_tokens;
  std::optional<std::uint64_t> output_tokens;
  std::optional<std::uint64_t> thought_tokens;
  bool reused_draft = false;
  bool prepared_at_release = false;
  std::optional<std::string> served_by;
  bool fallback_used = false;
  bool fallback_attempted = false;
  bool original_used = false;
  std::optional<transcription::ErrorCode> original_reason;
  std::uint32_t original_sentences = 0;
  std::optional<transcription::ModelSelection> selected_model;
  std::vector<ModelAttempt> model_attempts;
  std::optional<std::string> rejection;
  std::optional<captured::DeliveryReceipt> delivery;

  // True when every field holds its default, so an attempt may leave the record out and read it
  // back unchanged. Every field counts: a record holding only a rejection, a selected model, an
  // original reason or a fallback flag is not empty, since leaving it out would lose that fact.
  bool is_empty() const;

  friend bool operator==(const Diagnostics&, const Diagnostics&) = default;
};

}  // namespace cleanup::modes::diagnostics

namespace base::json {

template <>
struct Record<cleanup::modes::diagnostics::ModelAttempt> {
  using T = cleanup::modes::diagnostics::ModelAttempt;
  static constexpr std::string_view name = "ModelAttempt";
  static constexpr bool object_only = true;
  static constexpr bool skip_unknown = true;
  static constexpr auto fields = std::make_tuple(
      field("local_capacity_exhausted", &T::local_capacity_exhausted, kDefaultWhenAbsent),
      field("selection", &T::selection), field("role", &T::role), field("state", &T::state),
      field("elapsed_ms", &T::elapsed_ms), field("started_after_ms", &T::started_after_ms, kDefaultWhenAbsent),
      field("error", &T::error, kNullWhenAbsent), field("rejection", &T::rejection),
      field("served_by", &T::served_by, kNullWhenAbsent));
};

template <>
struct Record<cleanup::modes::diagnostics::Diagnostics> {
  using T = cleanup::modes::diagnostics::Diagnostics;
  static constexpr std::string_view name = "Diagnostics";
  static constexpr bool object_only = true;
  static constexpr bool skip_unknown = true;
  static constexpr auto fields = std::make_tuple(
      field("local_capacity_exhausted", &T::local_capacity_exhausted, kDefaultWhenAbsent),
      field("processing_ms", &T::processing_ms),
      field("first_response_ms", &T::first_response_ms, kNullWhenAbsent),
      field("response_complete_ms", &T::response_complete_ms, kNullWhenAbsent),
      field("input_tokens", &T::input_tokens, kNullWhenAbsent),
      field("output_tokens", &T::output_tokens, kNullWhenAbsent),
      field("thought_tokens", &T::thought_tokens, kNullWhenAbsent), field("reused_draft", &T::reused_draft),
      field("prepared_at_release", &T::prepared_at_release, kDefaultWhenAbsent),
      field("served_by", &T::served_by, kNullWhenAbsent),
      field("fallback_used", &T::fallback_used, kDefaultWhenAbsent),
      field("fallback_attempted", &T::fallback_attempted, kDefaultWhenAbsent),
      field("original_used", &T::original_used, kDefaultWhenAbsent),
      field("original_reason", &T::original_reason, kNullWhenAbsent),
      field("original_sentences", &T::original_sentences, kDefaultWhenAbsent | kOmitWhenDefault),
      field("selected_model", &T::selected_model, kNullWhenAbsent),
      field("model_attempts", &T::model_attempts, kDefaultWhenAbsent), field("rejection", &T::rejection),
      field("delivery", &T::delivery, kNullWhenAbsent));
};

}  // namespace base::json

BASE_JSON_EXTERN_CODEC(cleanup::modes::diagnostics::Diagnostics);
