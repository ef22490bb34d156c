// The application's three windows and how each is brought up: the main window, the floating panel
// ("overlay") and the tray menu. Main thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/desktop/ipc/dispatch.h"
#include "apps/desktop/shell/application.h"
#include "apps/desktop/tray/menu/facts.h"

namespace shell {

inline constexpr std::string_view kSettingsItem = "settings";
inline constexpr std::string_view kSettingsText = "Settings…";
inline constexpr std::string_view kSettingsAccelerator = "<Control>comma";  // CmdOrCtrl+,

// One entry of an application menu: an item, a separator or a submenu.
struct MenuEntry {
  std::string id = {};
  std::string text = {};
  std::string accelerator = {};
  bool separator = false;
  std::optional<std::vector<MenuEntry>> submenu = std::nullopt;
  friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
};

// The menu with the Settings item at position 2 of its first submenu and a separator at 3; unchanged
// when the first entry is no submenu.
std::vector<MenuEntry> settings_menu(std::vector<MenuEntry> menu);

// A menu item was chosen (or its accelerator pressed): Settings reveals the main window and tells
// its page to show the settings; other ids are ignored.
void menu_item(Application& app, std::string_view id);

// A panel theme (its JSON text) was accepted: the floating panel's and the tray menu's windows take
// its background, which a screen without compositing shows under their pages where they have not
// painted.
void theme_windows(Application& app, const std::string& theme);

// Brings the main window forward: un-minimised, shown and focused; failures ignored.
void reveal(Application& app);

// The tray menu's window, hidden until the tray opens it; 260 × 320 logical pixels.
std::expected<void, std::string> create_tray_menu(Application& app);

inline constexpr std::string_view kNoMenuWindow = "Tray menu window unavailable.";
inline constexpr std::string_view kMenuNotSized = "The tray menu could not be sized.";
inline constexpr std::string_view kMenuNotPlaced = "The tray menu could not be placed.";

// Sends the menu for `facts` to the tray page, keeps it for a page that asks later, and counts the
// menu as shown; the page then measures itself. Without the menu window, or when the payload
// cannot be sent, the main window comes forward instead. Main thread (the tray's watcher posts it).
void open_tray_menu(Application& app, const tray::Facts& facts);

// The page measured itself (CSS pixels, margin included): the window is sized and placed at the
// icon, and shown with the focus only while the menu still counts as shown. Main thread.
std::expected<void, std::string> tray_menu_measured(Application& app, double width, double height);

// tray_menu_ready, tray_menu_measured and tray_menu_dismiss: the tray page's own window only.
Operations tray_menu_operations(const std::shared_ptr<Application>& app);

namespace panel_recovery {

// The floating panel's window, 112 × 44 logical pixels, hidden, transparent and undecorated, kept
// above, never focused, with a web-view data folder of its own; the shell's error when it cannot be
// made.
std::expected<void, std::string> create(Application& app);

}  // namespace panel_recovery
}  // namespace shell
