#include "apps/desktop/storage_controls/storage_controls.h"

#include <array>

#include "base/result.h"

namespace shell::storage_controls {

bool busy(const std::optional<base::json::Value>& snapshot) {
  if (!snapshot || !snapshot->is_object()) return false;
  auto state = snapshot->find("state");
  if (state == snapshot->end() || !state->is_string()) return false;
  static constexpr std::array<std::string_view, 5> kBusy = {"requesting", "capturing", "saving", "queued",
                                                            "transcribing"};
  const auto& text = state->get_ref<const std::string&>();
  for (auto word : kBusy)
    if (text == word) return true;
  return false;
}

std::expected<void, std::string> idle(Shell& shell) {
  const auto refuse = [] { return std::unexpected(std::string(kNotIdle)); };
  // One look at a time, none held across the next: the recorder, the pending start, the reload
  // flag, the page's snapshot. A strand that has stopped (the application is ending) answers
  // nothing, which refuses.
  if (TRY(shell.capture.status()).active) return refuse();
  auto pending = shell.dictation.ask([](DictationState& d) { return d.pending_start.has_value(); });
  if (!pending || *pending) return refuse();
  if (shell.history_reloading.load(std::memory_order_acquire)) return refuse();
  auto page_busy = shell.dictation.ask([](DictationState& d) { return busy(d.last_snapshot); });
  if (!page_busy || *page_busy) return refuse();
  return {};
}

}  // namespace shell::storage_controls
