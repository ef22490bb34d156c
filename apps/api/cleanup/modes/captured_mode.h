// The mode snapshot of one recording (`CapturedMode`): the profile active when the dictation began
// and its context, filtered by the profile's policy. One file per recording in the `captures`
// folder. JSON: keys in declaration order, both flags always written; reading requires the first
// three, defaults the flags to false, ignores unknown keys and refuses a repeated one.
#pragma once

#include "apps/api/cleanup/modes/context.h"
#include "apps/api/cleanup/modes/records.h"
#include "base/json/codec.h"
#include "base/uuid.h"

namespace cleanup::modes::captured {

struct CapturedMode {
  base::Uuid recording_id;
  ModeProfile profile;
  ContextSnapshot context;
  bool context_erased = false;   // erased after success, or refused by the policy at completion
  bool context_pending = false;  // the desktop has not delivered the context yet
  friend bool operator==(const CapturedMode&, const CapturedMode&) = default;
};

}  // namespace cleanup::modes::captured

template <>
struct base::json::Record<cleanup::modes::captured::CapturedMode> {
  using T = cleanup::modes::captured::CapturedMode;
  static constexpr std::string_view name = "CapturedMode";
  static constexpr bool object_only = true;
  static constexpr bool skip_unknown = true;
  static constexpr auto fields = std::make_tuple(
      field("recording_id", &T::recording_id), field("profile", &T::profile), field("context", &T::context),
      field("context_erased", &T::context_erased, kDefaultWhenAbsent),
      field("context_pending", &T::context_pending, kDefaultWhenAbsent));
};

BASE_JSON_EXTERN_CODEC(cleanup::modes::captured::CapturedMode);
