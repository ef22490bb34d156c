#include "apps/desktop/tray/tray.h"

#include <algorithm>

#include "base/result.h"

namespace shell::tray {

std::expected<void, std::string> install(const std::shared_ptr<Application>& app) {
  if (!app->tray) return std::unexpected(std::string(kNoTray));
  // The tray lives inside the application: a weak handle keeps the two from owning each other.
  auto on_click = [weak = std::weak_ptr<Application>(app)](platform::tray::Click at) {
    if (auto held = weak.lock()) open(*held, at);
  };
  return app->tray->install({"pellwick-dictate", "Pellwick Ziduvid", "audio-input-microphone"}, {on_click, on_click});
}

void open(Application& app, platform::tray::Click at) {
  auto frame = app.windows.window_frame("tray-menu");
  if (!frame) return;
  int x = at.x, y = at.y;
  // A status area sits at a screen edge: keep the whole menu on the screen, as near the click as
  // the work area allows.
  if (auto area = app.windows.work_area("tray-menu")) {
    x = std::clamp(x, area->x, std::max(area->x, area->x + area->width - frame->width));
    y = std::clamp(y, area->y, std::max(area->y, area->y + area->height - frame->height));
  }
  app.windows.move("tray-menu", x, y);
  if (app.state) app.state->tray_menu->clicks.visible.store(true);
  app.windows.show("tray-menu");
}

void close(Application& app) {
  if (app.state) app.state->tray_menu->clicks.visible.store(false);
  app.windows.hide("tray-menu");
}

}  // namespace shell::tray
