// What the desktop and the pages read of a dictation's text processing: `LiveProcessing` (the
// snapshot, the automatic and the selected attempt, the last delivery receipt), `PreparedDelivery`
// (the text to paste with the notice shown beside it) and the preview's request and answer.
// All are written compact in declaration order with every key present (null when absent); only
// the preview request is read, strictly (an unknown key refuses it). Pure; any thread.
#pragma once

#include <optional>
#include <string>

#include "apps/api/cleanup/modes/attempt.h"
#include "apps/api/cleanup/modes/diagnostics.h"
#include "apps/api/cleanup/modes/receipt.h"
#include "apps/api/cleanup/modes/records.h"
#include "base/json/codec.h"
#include "base/uuid.h"

namespace cleanup::modes::captured {

struct LiveProcessing {
  bool bound = false;
  std::optional<ProcessingAttempt> attempt;
  std::optional<ProcessingAttempt> selected_attempt;
  std::optional<DeliveryReceipt> delivery;
};

struct PreparedDelivery {
  std::string text;
  bool original_used = false;
  bool fallback_used = false;
  std::optional<transcription::ModelSelection> selected_model;
  std::optional<std::string> notice;
};

struct PreviewRequest {
  ModeProfile profile;
  std::string text;
  ContextSnapshot context;
  std::optional<base::Uuid> job_id;
};

struct PreviewResult {
  std::string text;
  std::string input_text;  // the passage as it was sent
  diagnostics::Diagnostics diagnostics;
};

// The sentence shown beside a delivered text when the original (or some of its sentences) was
// kept; none when the model's text was delivered whole.
std::optional<std::string> delivery_notice(const diagnostics::Diagnostics& diagnostics);

}  // namespace cleanup::modes::captured

namespace base::json {

template <>
struct Record<cleanup::modes::captured::LiveProcessing> {
  using T = cleanup::modes::captured::LiveProcessing;
  static constexpr std::string_view name = "LiveProcessing";
  static constexpr bool object_only = true;
  static constexpr auto fields = std::make_tuple(
      field("bound", &T::bound), field("attempt", &T::attempt, kNullWhenAbsent),
      field("selected_attempt", &T::selected_attempt, kNullWhenAbsent), field("delivery", &T::delivery, kNullWhenAbsent));
};

template <>
struct Record<cleanup::modes::captured::PreparedDelivery> {
  using T = cleanup::modes::captured::PreparedDelivery;
  static constexpr std::string_view name = "PreparedDelivery";
  static constexpr bool object_only = true;
  static constexpr auto fields = std::make_tuple(
      field("text", &T::text), field("original_used", &T::original_used), field("fallback_used", &T::fallback_used),
      field("selected_model", &T::selected_model, kNullWhenAbsent), field("notice", &T::notice, kNullWhenAbsent));
};

template <>
struct Record<cleanup::modes::captured::PreviewRequest> {
  using T = cleanup::modes::captured::PreviewRequest;
  static constexpr std::string_view name = "PreviewRequest";
  static constexpr bool object_only = true;
  static constexpr auto fields =
      std::make_tuple(field("profile", &T::profile), field("text", &T::text),
                      field("context", &T::context, kDefaultWhenAbsent), field("job_id", &T::job_id, kNullWhenAbsent));
};

template <>
struct Record<cleanup::modes::captured::PreviewResult> {
  using T = cleanup::modes::captured::PreviewResult;
  static constexpr std::string_view name = "PreviewResult";
  static constexpr bool object_only = true;
  static constexpr auto fields = std::make_tuple(field("text", &T::text), field("input_text", &T::input_text),
                                                 field("diagnostics", &T::diagnostics));
};

}  // namespace base::json
