#include "apps/desktop/app/windows.h"

namespace shell {

void reveal(Application& app) { app.windows.show("main"); }

std::expected<void, std::string> create_tray_menu(Application& app) {
  return app.windows.create_window({"tray-menu", "desktop-tray.html", "Pellwick Ziduvid menu", 260, 320, false, false});
}

namespace panel_recovery {

std::expected<void, std::string> create(Application& app) {
  return app.windows.create_window(
      {"overlay", "desktop-overlay.html", "Pellwick Ziduvid panel", 360, 72, false, false, /*focusable=*/false});
}

}  // namespace panel_recovery
}  // namespace shell
