/*
 * Turns a page's JSON argument into an Action, or into nothing when it does not fit.
 */
#include "apps/desktop/account/cleanup/records.h"

namespace account::cleanup {

std::optional<Action> read_action(const base::json::Value& value) {
  // Stops the bare string form, such as "delete_account", before the codec sees it.
  if (!value.is_object()) return std::nullopt;
  auto action = base::json::from_value<Action>(value);
  if (!action) return std::nullopt;
  return std::move(*action);
}

}  // namespace account::cleanup
