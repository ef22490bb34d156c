/*
 * Remembers where the main window was and how it looked, and gives that back at the next start.
 * Preparing the window loads the saved memory, fits it to the present monitors and fills a slot
 * shared through the application. Later frame and background changes update that slot under its
 * mutex and schedule a delayed save. Preparation must come first: until the slot has a file,
 * changes are not saved.
 */
#include "apps/desktop/app/window_place.h"

#include <cmath>

#include "apps/desktop/panel/window_memory.h"
#include "apps/desktop/storage/atomic_json.h"

namespace shell::window_place {
namespace {

using window_memory::Memory;

// Raises the change counter and saves after the quiet period; only with a filled slot.
void changed(Application& app, window_memory::Slot& slot) {
  // Each change gets its own number and timer. If changes 5, 6 and 7 fall within one delay, the
  // timers for 5 and 6 find 7 in the counter and do nothing, and the last one writes.
  const auto number = ++slot.changes;
  save_soon(app, number);
}

}  // namespace

platform::shell::WindowSpec prepare(Application& app, platform::shell::WindowSpec window) {
  const auto file = app.root / "State" / "window.json";
  auto memory = Memory::load(file);
  std::vector<window_memory::Display> displays;
  // If the monitors cannot be listed, the fit is tried against an empty list.
  for (const auto& m : app.windows.monitors().value_or(std::vector<platform::shell::Monitor>{})) {
    displays.push_back({m.scale, m.frame.x, m.frame.y, static_cast<std::uint32_t>(m.frame.width),
                        static_cast<std::uint32_t>(m.frame.height)});
  }
  window.min_size = platform::shell::Size{static_cast<int>(window_memory::kMinWidth),
                                        static_cast<int>(window_memory::kMinHeight)};
  std::optional<window_memory::Fit> fit;
  if (memory.frame) fit = window_memory::restore(*memory.frame, displays);
  if (fit) {
    // The remembered frame is in physical pixels and the specification in logical ones. The cast
    // cuts off the fraction: at scale 2, x = 101 becomes 50.
    window.position = platform::shell::Point{static_cast<int>(fit->frame.x / fit->scale),
                                           static_cast<int>(fit->frame.y / fit->scale)};
    window.width = static_cast<int>(fit->frame.width / fit->scale);
    window.height = static_cast<int>(fit->frame.height / fit->scale);
  } else {
    // With no saved frame, or none that fits, only the size is set; the position stays as the
    // caller gave it.
    window.width = kDefaultWidth;
    window.height = kDefaultHeight;
  }
  window.maximized = memory.maximized;
  if (memory.background) window.background = window_memory::colour(*memory.background);
  auto& slot = *app.state->window_memory;
  std::lock_guard lock(slot.mutex);
  slot.file = file;
  slot.memory = std::move(memory);
  return window;
}

void save_soon(Application& app, std::uint64_t number) {
  // The timer holds the slot itself, so it needs no reference to the application when it fires.
  app.timers->after(kSaveDelay, [slot = app.state->window_memory, number](std::stop_token) {
    if (slot->changes.load() != number) return;  // a later change saves on its own time
    std::optional<std::filesystem::path> file;
    Memory memory;
    {
      // Copies under the lock and writes after releasing it, so a slow disk does not hold up a
      // window event.
      std::lock_guard lock(slot->mutex);
      file = slot->file;
      memory = slot->memory;
    }
    if (file) (void)storage::atomic_json(*file, window_memory::to_json(memory));
  });
}

void background(Application& app, std::string_view text) {
  const auto rgb = window_memory::colour(text);
  if (!rgb) return;
  // The colour is applied even when it is already remembered or there is no file yet; only the
  // save is skipped below.
  app.windows.set_background("main", *rgb);
  auto& slot = *app.state->window_memory;
  {
    std::lock_guard lock(slot.mutex);
    if (!slot.file || slot.memory.background == text) return;
    slot.memory.background = std::string(text);
  }
  changed(app, slot);
}

void frame_changed(Application& app) {
  // A minimized window's frame is not worth remembering. A state that cannot be read does not
  // count as minimized.
  if (app.windows.is_minimized("main") == true) return;
  auto& slot = *app.state->window_memory;
  const bool maximized = app.windows.is_maximized("main") == true;
  std::optional<platform::shell::Frame> frame;
  if (!maximized) {
    frame = app.windows.window_frame("main");
    // Leaves before the slot is touched, so a failed query keeps the last good frame.
    if (!frame) return;
  }
  {
    std::lock_guard lock(slot.mutex);
    if (maximized) {
      // The frame is left alone, so the size from before maximizing is still there to restore.
      slot.memory.maximized = true;
    } else {
      slot.memory.maximized = false;
      slot.memory.frame = window_memory::Frame{frame->x, frame->y, static_cast<std::uint32_t>(frame->width),
                                               static_cast<std::uint32_t>(frame->height)};
    }
    if (!slot.file) return;
  }
  changed(app, slot);
}

}  // namespace shell::window_place
