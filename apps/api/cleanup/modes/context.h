// The context captured around a dictation (frontmost application, selection, clipboard) that a run
// may show the model, already filtered by the mode's policy. An absent value is the empty string.
// JSON: all three keys, always written, in this order; a missing key reads as empty, an unknown or
// repeated key refuses the record.
#pragma once

#include <string>

#include "base/json/codec.h"

namespace cleanup::modes {

struct ContextSnapshot {
  std::string application;
  std::string selected_text;
  std::string clipboard;

  bool empty() const { return application.empty() && selected_text.empty() && clipboard.empty(); }
  friend bool operator==(const ContextSnapshot&, const ContextSnapshot&) = default;
};

}  // namespace cleanup::modes

template <>
struct base::json::Record<cleanup::modes::ContextSnapshot> {
  using T = cleanup::modes::ContextSnapshot;
  static constexpr std::string_view name = "ContextSnapshot";
  static constexpr bool object_only = true;
  static constexpr auto fields = std::make_tuple(field("application", &T::application, kDefaultWhenAbsent),
                                                 field("selected_text", &T::selected_text, kDefaultWhenAbsent),
                                                 field("clipboard", &T::clipboard, kDefaultWhenAbsent));
};
