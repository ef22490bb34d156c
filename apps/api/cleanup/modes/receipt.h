// The record of one delivery of a job's text (`DeliveryReceipt`), kept in the job folder's
// `delivery` file, in the `delivery` of an attempt's diagnostics and in the live-processing answer.
// JSON: keys in declaration order; an absent model or stop time is null, an absent `app` is left
// out. Reading ignores unknown keys and refuses a repeated one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "apps/api/transcription/request.h"
#include "base/json/codec.h"
#include "base/uuid.h"

namespace cleanup::modes::captured {

struct DeliveryReceipt {
  base::Uuid attempt_id;  // the delivered attempt: the automatic one, so the job id
  bool original_used = false;
  bool fallback_used = false;
  std::optional<transcription::ModelSelection> selected_model;
  bool copied = false;
  bool pasted = false;
  std::uint64_t at_ms = 0;
  std::optional<std::uint64_t> stop_to_delivery_ms;
  std::optional<std::string> app;  // at most 80 Unicode scalar values, cut by whoever makes the receipt
  friend bool operator==(const DeliveryReceipt&, const DeliveryReceipt&) = default;
};

}  // namespace cleanup::modes::captured

template <>
struct base::json::Record<cleanup::modes::captured::DeliveryReceipt> {
  using T = cleanup::modes::captured::DeliveryReceipt;
  static constexpr std::string_view name = "DeliveryReceipt";
  static constexpr bool object_only = true;
  static constexpr bool skip_unknown = true;
  static constexpr auto fields = std::make_tuple(
      field("attempt_id", &T::attempt_id), field("original_used", &T::original_used),
      field("fallback_used", &T::fallback_used), field("selected_model", &T::selected_model, kNullWhenAbsent),
      field("copied", &T::copied), field("pasted", &T::pasted), field("at_ms", &T::at_ms),
      field("stop_to_delivery_ms", &T::stop_to_delivery_ms, kNullWhenAbsent), field("app", &T::app));
};
