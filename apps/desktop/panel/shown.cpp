#include "apps/desktop/panel/shown.h"

namespace shell {

bool panel_shown(const base::json::Value& snapshot) {
  if (!snapshot.is_object()) return false;
  auto it = snapshot.find("state");
  if (it == snapshot.end() || !it->is_string()) return true;
  const auto& state = it->get_ref<const std::string&>();
  return state != "idle" && state != "success" && state != "canceled";
}

}  // namespace shell
