#include "apps/desktop/app/windows.h"

#include <algorithm>
#include <cmath>

#include "apps/desktop/app/startup_log.h"
#include "apps/desktop/ipc/records.h"
#include "apps/desktop/panel/window_memory.h"
#include "apps/desktop/tray/tray.h"
#include "apps/desktop/tray/menu/payload.h"
#include "apps/desktop/tray/menu/placement.h"
#include "base/json/writer.h"
#include "base/result.h"

namespace shell::records {
struct TrayMenuMeasured {
  double width = 0;
  double height = 0;
};
}  // namespace shell::records

template <>
struct base::json::Record<shell::records::TrayMenuMeasured> {
  using T = shell::records::TrayMenuMeasured;
  static constexpr std::string_view name = "tray_menu_measured";
  static constexpr auto fields = std::make_tuple(field("width", &T::width), field("height", &T::height));
};

namespace shell {
namespace {

// What the pages paint of their windows, where a screen without compositing shows nothing else: the
// panel's pill, 3 px inside the window with round ends (border-radius 999px), growing with the
// panel's scale; the menu's panel inside its 14 px margin, with corners of 14 px. Their shadows
// are left out.
constexpr platform::shell::Outline kPanelOutline{.inset = 3, .radius = 999, .scales = true};
constexpr platform::shell::Outline kMenuOutline{.inset = 14, .radius = 14};

// The pages' own background colours before the main page sends a theme.
constexpr platform::shell::Rgb kPanelBackground{0x08, 0x09, 0x0b};
constexpr platform::shell::Rgb kMenuBackground{0x19, 0x1b, 0x21};

// The background colour of a panel theme (its JSON text), when it has one.
std::optional<platform::shell::Rgb> theme_background(const std::optional<std::string>& theme) {
  if (!theme) return std::nullopt;
  const auto parsed = base::json::Value::parse(*theme, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  const auto bg = parsed.find("bg");
  if (bg == parsed.end() || !bg->is_string()) return std::nullopt;
  return window_memory::colour(bg->get<std::string>());
}

std::optional<std::string> stored_theme(const Application& app) {
  if (!app.state) return std::nullopt;
  return app.state->panel->theme();
}

}  // namespace

void theme_windows(Application& app, const std::string& theme) {
  if (auto bg = theme_background(theme)) {
    app.windows.set_background("overlay", *bg);
    app.windows.set_background("tray-menu", *bg);
  }
}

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
  // transparent so that the page's panel with its shadow is all that is seen (without compositing,
  // the panel alone). It takes the focus when shown, so that losing it closes the menu. Its page
  // runs in the main page's web process rather than in one of its own.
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
                                    .type = platform::shell::WindowType::popup_menu,
                                    .outline = kMenuOutline,
                                    .background = theme_background(stored_theme(app)).value_or(kMenuBackground),
                                    .shares_process_with = "main"});
}

void open_tray_menu(Application& app, const tray::Facts& facts) {
  if (!app.state || !app.windows.exists("tray-menu")) {
    reveal(app);
    return;
  }
  auto& menu = *app.state->tray_menu;
  std::optional<base::json::Value> theme;
  if (auto text = app.state->panel->theme()) {
    auto parsed = base::json::Value::parse(*text, nullptr, false);
    if (!parsed.is_discarded()) theme = std::move(parsed);
  }
  const bool reduced_motion = app.state->preferences.get().reduced_motion;
  auto payload = tray::payload(facts, menu.clicks.anchor(), reduced_motion, theme);
  const auto text = base::json::dump(payload);
  // Stored before the menu counts as shown, and sent after both, so a page that asks at once gets it.
  menu.payload.set(std::move(payload));
  menu.clicks.visible.store(true, std::memory_order_release);
  if (!records::emit(app.windows, records::TrayMenu{text})) {
    menu.clicks.visible.store(false, std::memory_order_release);
    reveal(app);
  }
}

std::expected<void, std::string> tray_menu_measured(Application& app, double width, double height) {
  if (!std::isfinite(width) || !std::isfinite(height) || !(width > 0) || !(height > 0))
    return std::unexpected(std::string(tray::kInvalidSize));
  if (!app.windows.exists("tray-menu")) return std::unexpected(std::string(kNoMenuWindow));
  if (!app.state) return std::unexpected(std::string(tray::kNoAnchor));
  auto& menu = *app.state->tray_menu;
  const auto place = TRY(tray::place(menu.clicks.anchor(), width, height));
  // The shell sizes in logical pixels and places in physical ones.
  const platform::shell::Size logical{std::max(tray::saturate(width), 1), std::max(tray::saturate(height), 1)};
  app.windows.resize("tray-menu", logical);
  if (!app.windows.window_frame("tray-menu")) return std::unexpected(std::string(kMenuNotSized));
  app.windows.move("tray-menu", place.x, place.y);
  if (!app.windows.window_frame("tray-menu")) return std::unexpected(std::string(kMenuNotPlaced));
  // A measurement after close still sizes and places the hidden window, but does not show it.
  if (menu.clicks.visible.load(std::memory_order_acquire)) {
    app.windows.show_at("tray-menu", menu.clicks.time());
    app.windows.focus("tray-menu");
  }
  return {};
}

Operations tray_menu_operations(const std::shared_ptr<Application>& app) {
  Operations ops;
  ops["tray_menu_ready"] = [app](const security::Caller& c, const base::json::Value&) -> Answer {
    TRY(security::window_only(c, "tray-menu"));
    if (!app->state) return nullptr;
    return app->state->tray_menu->payload.get().value_or(nullptr);
  };
  ops["tray_menu_measured"] = [app](const security::Caller& c, const base::json::Value& args) -> Answer {
    TRY(security::window_only(c, "tray-menu"));
    const auto size = TRY(records::read<records::TrayMenuMeasured>(args));
    TRY(tray_menu_measured(*app, size.width, size.height));
    return nullptr;
  };
  ops["tray_menu_dismiss"] = [app](const security::Caller& c, const base::json::Value&) -> Answer {
    TRY(security::window_only(c, "tray-menu"));
    tray::close(*app);
    return nullptr;
  };
  return ops;
}

namespace panel_recovery {

std::expected<void, std::string> create(Application& app) {
  platform::shell::WindowSpec window{.label = "overlay",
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
                                   .outline = kPanelOutline,
                                   .background = theme_background(stored_theme(app)).value_or(kPanelBackground),
                                   .data_dir = (app.root / "PanelWebView2").native()};
  startup_log::mark(app.root, "panel build starting", app.clock->unix_ms());
  TRY(app.windows.create_window(window));
  startup_log::mark(app.root, "panel build returned", app.clock->unix_ms());
  startup_log::mark(app.root, "panel surface refresh returned", app.clock->unix_ms());
  return {};
}

}  // namespace panel_recovery
}  // namespace shell
