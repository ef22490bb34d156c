/*
 * Puts up the tray icon and keeps the icon, tooltip and menu in step with the application, across
 * the main thread and two loops. A click goes through on_click and pin to the wake signal; the
 * watcher loop then gathers the facts and posts the opener back to the main thread. Changes of
 * dictation state go through the refresh signal to the icon loop, which posts show. The threads
 * meet in the shell state's tray_menu, which holds the facts, clicks, signals, drawn icon and
 * recording start.
 */
#include "apps/desktop/tray/tray.h"

#include <algorithm>

#include "apps/desktop/tray/mark/tray_mark.h"
#include "apps/desktop/tray/menu/icon.h"
#include "apps/desktop/tray/menu/watcher.h"
#include "apps/desktop/tray/sources.h"
#include "base/log/log.h"
#include "base/runtime/firewall.h"

namespace shell::tray {
namespace {

using platform::shell::Frame;
using platform::shell::Monitor;

// The right and bottom edges are excluded, so a point on a shared border belongs to one monitor:
// with x 0 and width 1920, 1919.5 is inside and 1920 is the neighbour's. The sums are made in
// double, where offset plus size cannot overflow an integer.
bool contains(const Frame& f, double x, double y) {
  return x >= f.x && x < static_cast<double>(f.x) + f.width && y >= f.y && y < static_cast<double>(f.y) + f.height;
}

// The icon's pixel size for the primary display now. Main thread.
std::uint32_t current_size(Application& app) {
  // Stays empty when the monitors cannot be listed or there are none; icon_size then chooses
  // without a scale.
  std::optional<double> scale;
  if (auto all = app.windows.monitors())
    if (auto p = primary(*all)) scale = p->scale;
  return icon_size(scale);
}

platform::tray::Image picture(std::uint32_t size, std::uint8_t state) {
  // One flag goes both to the drawing and into the image, so the pixels match the way the platform
  // is told to treat them.
  const bool plain = template_image(state);
  return {size, tray_mark::draw(size, state, plain), plain};
}

// The loops' view of the application.
class AppHost final : public Host {
 public:
  AppHost(Application& app, Opener open) : app_(app), open_(std::move(open)), sources_(sources(app)) {}

  bool quitting() override { return app_.state->quitting.load(); }
  std::optional<Facts> facts() override { return app_.state->tray_menu->facts.get(); }
  void store(Facts facts) override { app_.state->tray_menu->facts.set(std::move(facts)); }
  Facts gather(const Facts& previous, bool opening) override { return tray::gather(*sources_, previous, opening); }
  // On the main thread: the opening looks up the menu window and, when it cannot send the menu,
  // brings the main window forward, and both are the toolkit's, which is not thread-safe.
  void open(const Facts& facts) override {
    // The facts are copied into the task, since it may run after the watcher's turn, and its local
    // facts, have ended. Without an opener nothing is posted.
    if (open_) (void)app_.windows.post([&app = app_, open = open_, facts] { open(app, facts); });
  }
  Phase phase() override { return tray::phase(app_); }
  // The state is fixed here on the icon loop; the pixel size is read later, on the main thread,
  // when the task runs.
  void show(std::uint8_t state) override {
    (void)app_.windows.post([&app = app_, state] { tray::show(app, state); });
  }

 private:
  Application& app_;
  Opener open_;
  std::unique_ptr<Sources> sources_;
};

}  // namespace

std::optional<Monitor> primary(const std::vector<Monitor>& monitors) {
  if (monitors.empty()) return std::nullopt;
  for (const auto& m : monitors)
    if (contains(m.frame, 0, 0)) return m;
  return monitors.front();
}

// The monitor is found by its whole frame, but the bounds come from its work area. With a
// 1920x1080 frame at the origin and a work area starting at y 25 with height 1055, a click at
// (1500, 10) still finds the monitor, and the anchor gets top 25 and bottom 1080.
Anchor anchor_at(const std::optional<std::vector<Monitor>>& monitors, double x, double y) {
  Anchor anchor;
  if (!monitors) return anchor;
  std::optional<Monitor> found;
  for (const auto& m : *monitors)
    if (contains(m.frame, x, y)) {
      found = m;
      break;
    }
  if (!found) found = primary(*monitors);
  if (!found) return anchor;
  const Frame& area = found->work_area;
  anchor.monitor = true;
  anchor.scale = found->scale;
  anchor.x = saturate(x);
  anchor.y = saturate(y);
  anchor.left = area.x;
  anchor.top = area.y;
  anchor.right = saturate(static_cast<double>(area.x) + area.width);
  anchor.bottom = saturate(static_cast<double>(area.y) + area.height);
  return anchor;
}

std::expected<void, std::string> install(const std::shared_ptr<Application>& app, Opener open) {
  if (!app->tray || !app->state) return std::unexpected(std::string(kUnavailable));
  const auto size = current_size(*app);
  const platform::tray::Item item{"pellwick-dictate", "Pellwick Ziduvid", std::string(tooltip(0)), picture(size, 0)};
  // The icon lives inside the application: a weak handle keeps the two from owning each other.
  auto handler = [weak = std::weak_ptr<Application>(app)](const platform::tray::ClickEvent& event) {
    // Once the application is gone the lock gives nothing and the click is dropped.
    if (auto held = weak.lock()) on_click(*held, event);
  };
  if (auto shown = app->tray->install(item, std::move(handler)); !shown) {
    base::log::warning("tray: " + shown.error());
    return std::unexpected(std::string(kUnavailable));
  }
  auto& menu = *app->state->tray_menu;
  // Records what was just drawn, so a later show() of state 0 at this size has nothing to redraw.
  menu.icon.set({0, size});
  // Set only once the icon is up, because sync() does nothing until then.
  menu.installed.store(true);

  // Both loops are joined with the application's loops, before the state they use goes.
  Application& a = *app;
  // Shared by both loops' closures, so the host lives until the later of them is gone.
  auto host = std::make_shared<AppHost>(a, std::move(open));
  a.loops.emplace_back([&a, host](std::stop_token stop) {
    auto& m = *a.state->tray_menu;
    // The turn's result is dropped because this check of `stop` ends the loop. Each turn takes a
    // new deadline: a wake 0.5 s into the period is followed by a full two seconds.
    while (!stop.stop_requested())
      base::runtime::guarded("tray watcher",
                             [&] { (void)watch_turn(*host, m.clicks, m.signals, *a.clock, a.clock->now() + kGatherPeriod, stop); });
  });
  // A thread of its own, so a slow gathering does not hold up the icon.
  a.loops.emplace_back([&a, host](std::stop_token stop) {
    auto& m = *a.state->tray_menu;
    while (!stop.stop_requested()) base::runtime::guarded("tray icon", [&] { (void)icon_turn(*host, m.signals, stop); });
  });
  // Without this the facts would stay empty until the first click or the two-second timer.
  menu.signals.wake.notify();
  return {};
}

void on_click(Application& app, const platform::tray::ClickEvent& event) {
  if (!app.state) return;
  using From = platform::tray::Button;
  const Button button = event.button == From::left    ? Button::left
                        : event.button == From::right ? Button::right
                                                      : Button::middle;
  auto& menu = *app.state->tray_menu;
  // Releases are passed on as well as presses, since the choice between opening and closing
  // depends on both.
  switch (menu.clicks.on_click({button, event.down})) {
    case ClickAction::none: return;
    case ClickAction::close: close(app); return;
    case ClickAction::pin:
      // The menu opens at the icon's bottom-left corner.
      pin(app, event.icon.x, event.icon.y + event.icon.height, event.time);
      // Must follow the pin: a watcher woken earlier could find no request, and the menu would
      // wait for another wake.
      menu.signals.wake.notify();
      return;
  }
}

void pin(Application& app, double x, double y, std::uint32_t time) {
  if (!app.state) return;
  // The monitors are listed again at each click, so the anchor follows a changed display layout.
  app.state->tray_menu->clicks.pin(anchor_at(app.windows.monitors(), x, y), time);
}

void sync(Application& app) {
  if (!app.state || !app.state->tray_menu->installed.load()) return;
  app.state->tray_menu->signals.refresh.notify();
}

void recording(Application& app, bool on) {
  if (!app.state) return;
  const auto now = app.clock->unix_ms();
  // Only the first start counts: on at 1000 and again at 1500 keeps 1000, and off clears it so the
  // next recording gets its own time.
  app.state->tray_menu->recording_since.with([&](std::optional<std::uint64_t>& since) {
    if (!on) since.reset();
    else if (!since) since = now;
  });
  sync(app);
}

void show(Application& app, std::uint8_t state) {
  if (!app.state || !app.tray) return;
  const auto size = current_size(app);
  // Compares and records in one step. The size counts as well as the state: state 1 drawn at 44
  // pixels is skipped when asked for again at 44, but redrawn at 22.
  const bool changed = app.state->tray_menu->icon.with([&](auto& shown) {
    if (shown.state == state && shown.size == size) return false;
    shown.state = state;
    shown.size = size;
    return true;
  });
  if (!changed) return;
  (void)app.tray->set_icon(picture(size, state));
  (void)app.tray->set_tooltip(std::string(tooltip(state)));
}

void flash(Application& app, std::string text) {
  if (!app.tray || app.windows.closed()) return;
  (void)app.windows.post([tray = app.tray, text = std::move(text)] { (void)tray->set_tooltip(text); });
  (void)app.timers->after(kFlashFor, [&app](std::stop_token) {
    // Looked up when the timer fires, so a recording begun during the flash gets its own tooltip.
    // It happens before the post because phase() may block, which the main thread must not.
    const auto state = icon_state(phase(app));
    (void)app.windows.post([tray = app.tray, state] { (void)tray->set_tooltip(std::string(tooltip(state))); });
  });
}

void close(Application& app) {
  // The menu counts as closed before its window is hidden; the window is hidden even when there is
  // no shell state.
  if (app.state) app.state->tray_menu->clicks.visible.store(false, std::memory_order_release);
  app.windows.hide("tray-menu");
}

}  // namespace shell::tray
