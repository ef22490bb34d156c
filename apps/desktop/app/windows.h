// The application's three windows and how each is brought up: the main window, the floating panel
// ("overlay") and the tray menu. Main thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/desktop/shell/application.h"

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

// Brings the main window forward: un-minimised, shown and focused; failures ignored.
void reveal(Application& app);

// The tray menu's window, hidden until the tray opens it; 260 × 320 logical pixels.
std::expected<void, std::string> create_tray_menu(Application& app);

namespace panel_recovery {

// The floating panel's window, 112 × 44 logical pixels, hidden, transparent and undecorated, kept
// above, never focused, with a web-view data folder of its own; the shell's error when it cannot be
// made.
std::expected<void, std::string> create(Application& app);

}  // namespace panel_recovery
}  // namespace shell
