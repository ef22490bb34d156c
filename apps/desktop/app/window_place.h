// The main window's place, size, maximised state and background as the user left them: applied to
// its window at start (prepare), saved 600 ms after the last change (save_soon), and the
// theme's window colour applied and remembered (background). The memory lives in the shell state's
// slot; nothing is saved before prepare has filled it.
//
// Threads: prepare, background and frame_changed on the main thread; the save runs on the timers.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "apps/desktop/shell/application.h"
#include "platform/shell/window_shell.h"

namespace shell::window_place {

inline constexpr auto kSaveDelay = std::chrono::milliseconds(600);
inline constexpr int kDefaultWidth = 1120, kDefaultHeight = 800;  // logical

// The window with the minimum size, the remembered (fitted) frame or the default size, the maximised
// state and the background colour; fills the memory slot.
platform::shell::WindowSpec prepare(Application& app, platform::shell::WindowSpec window);
// Saves the memory unless a change after `number` was made.
void save_soon(Application& app, std::uint64_t number);
// Applies a colour text to the main window and remembers it; a text that is no colour does nothing.
void background(Application& app, std::string_view text);
// A move or resize of the main window.
void frame_changed(Application& app);

}  // namespace shell::window_place
