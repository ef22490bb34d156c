/*
 * Writes the update view as JSON for the page and carries out the cancel command, which signals a
 * registered download, is refused while another operation holds the permit, or resets the idle
 * state.
 */
#include "apps/desktop/shell/updates.h"

#include "base/json/codec.h"
#include "base/result.h"

template <>
struct base::json::Record<shell::updates::View> {
  using V = shell::updates::View;
  static constexpr std::string_view name = "View";
  static constexpr auto fields = std::make_tuple(
      field("installed", &V::installed), field("available", &V::available, kNullWhenAbsent),
      field("notes", &V::notes, kNullWhenAbsent), field("stage", &V::stage), field("downloaded", &V::downloaded),
      field("total", &V::total, kNullWhenAbsent), field("checked_at", &V::checked_at, kNullWhenAbsent),
      field("error", &V::error, kNullWhenAbsent));
};

namespace shell::updates {

std::string to_json(const View& view) { return base::json::to_text(view); }

std::expected<void, std::string> cancel(Updates& updates) {
  {
    std::lock_guard lock(updates.control);
    if (updates.cancel) {
      // This only signals: success comes back before the download has ended.
      updates.cancel->request_stop();
      return {};
    }
  }
  // Held until the return, so no other operation starts between dropping the package and resetting
  // the view.
  auto permit = updates.operation.try_enter();
  if (!permit) return std::unexpected(std::string(kBusy));
  {
    std::lock_guard lock(updates.staged_lock);
    updates.staged.reset();
  }
  // One change under the view's lock, so no reader sees half a reset; `installed` and `checked_at`
  // keep their values.
  updates.change_view([](View& v) {
    v.stage = "unchecked";
    v.available.reset();
    v.notes.reset();
    v.error.reset();
    v.total.reset();
    v.downloaded = 0;
  });
  return {};
}

}  // namespace shell::updates
