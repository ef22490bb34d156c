#include "apps/desktop/app/windows.h"

#include "apps/desktop/app/startup_log.h"
#include "apps/desktop/ipc/records.h"
#include "base/result.h"

namespace shell {

void reveal(Application& app) {
  app.windows.unminimize("main");
  app.windows.show("main");
  app.windows.focus("main");
}

std::vector<MenuEntry> settings_menu(std::vector<MenuEntry> menu) {
  if (menu.empty() || !menu.front().submenu) return menu;
  auto& items = *menu.front().submenu;
  const auto at = items.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(2, items.size()));
  const auto inserted = items.insert(at, MenuEntry{.id = std::string(kSettingsItem),
                                                   .text = std::string(kSettingsText),
                                                   .accelerator = "CmdOrCtrl+,"});
  items.insert(inserted + 1, MenuEntry{.separator = true});
  return menu;
}

void menu_item(Application& app, std::string_view id) {
  if (id != kSettingsItem) return;
  reveal(app);
  (void)records::emit(app.windows, records::OpenSettings{});
}

std::expected<void, std::string> create_tray_menu(Application& app) {
  // A menu of our own: frameless, above the windows it opens over, out of the task bar, and
  // transparent so that the page's panel with its shadow is all that is seen. It takes the focus
  // when shown, so that losing it closes the menu.
  return app.windows.create_window({.label = "tray-menu",
                                    .page = "desktop-tray.html",
                                    .title = "Pellwick Ziduvid menu",
                                    .width = 260,
                                    .height = 320,
                                    .visible = false,
                                    .decorated = false,
                                    .resizable = false,
                                    .transparent = true,
                                    .keep_above = true,
                                    .skip_taskbar = true,
                                    .type = platform::shell::WindowType::popup_menu});
}

namespace panel_recovery {

std::expected<void, std::string> create(Application& app) {
  platform::shell::WindowSpec spec{.label = "overlay",
                                   .page = "desktop-overlay.html",
                                   .title = "Pellwick Ziduvid recording",
                                   .width = 112,
                                   .height = 44,
                                   .visible = false,
                                   .decorated = false,
                                   .focusable = false,
                                   .resizable = false,
                                   .transparent = true,
                                   .keep_above = true,
                                   .skip_taskbar = true,
                                   .type = platform::shell::WindowType::notification,
                                   .data_dir = (app.root / "PanelWebView2").native()};
  startup_log::mark(app.root, "panel build starting", app.clock->unix_ms());
  TRY(app.windows.create_window(spec));
  startup_log::mark(app.root, "panel build returned", app.clock->unix_ms());
  startup_log::mark(app.root, "panel surface refresh returned", app.clock->unix_ms());
  return {};
}

}  // namespace panel_recovery
}  // namespace shell
