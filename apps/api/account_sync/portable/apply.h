// Applying incoming settings (from the account or from a backup file) to a copy of the local
// snapshot: what can be used here is applied, what cannot is kept as a shadow beside the local
// value with its reason, and every key gets an outcome. Pure apart from the Capabilities calls;
// any thread.
#pragma once

#include <map>
#include <optional>
#include <vector>

#include "apps/api/account_sync/portable/portable.h"

namespace account_sync::portable {

struct Outcome {
  enum class Kind : std::uint8_t { applied, unchanged, preserved, partial };
  Kind kind = Kind::applied;
  // Present for preserved and partial.
  std::optional<Reason> reason;

  // {"outcome": kind name} plus "reason" for preserved and partial.
  json::Value encode() const;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

struct Applied {
  Local local;
  std::optional<Theme> theme;
  // Shadows of keys that did not take part are carried over unchanged.
  Shadows shadow;
  // One per incoming key.
  std::map<wire::SettingKey, Outcome> outcomes;
};

// Of two incoming settings of one key the later counts. The joint transcription keys (model,
// input and output language) are tried together first, then one at a time if the language check
// refuses the whole; the other keys follow in key order.
Applied apply_settings(const Local& local, const std::optional<Theme>& theme, const Shadows& shadows,
                       const std::vector<wire::Setting>& incoming, const Capabilities& capabilities);

// Drops each shadow whose key's local value is no longer the one it was taken beside (the user
// changed it since). True when any was dropped.
bool retire_changed(Shadows& shadows, const Local& local, const std::optional<Theme>& theme);

}  // namespace account_sync::portable
