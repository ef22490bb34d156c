// The main window's remembered state and its pure rules: reading State/window.json, fitting a
// remembered frame onto the displays there are now, and reading a colour text. Pure but for load
// (which reads the file); any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/window_shell.h"

namespace shell::window_memory {

struct Frame {
  std::int32_t x = 0, y = 0;            // the outer frame's top-left, physical
  std::uint32_t width = 0, height = 0;  // the content area, physical
  friend bool operator==(const Frame&, const Frame&) = default;
};

struct Display {
  double scale = 1.0;
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
};

struct Memory {
  std::optional<Frame> frame;  // while neither maximised nor minimised
  bool maximized = false;
  std::optional<std::string> background;  // as given
  friend bool operator==(const Memory&, const Memory&) = default;

  // The file's memory; the default when it is missing or unreadable.
  static Memory load(const std::filesystem::path& file);
};

// The file's text: keys frame, maximized, background in that order.
std::string to_json(const Memory& memory);
// The file's rules: each key optional, unknown keys ignored, a repeated key or a frame without all
// four keys makes the whole text unreadable.
std::optional<Memory> from_json(std::string_view text);

struct Fit {
  Frame frame;
  double scale = 1.0;
};

inline constexpr std::uint32_t kMinWidth = 760, kMinHeight = 560;  // logical

// The frame fitted onto the display that shows enough of it (the later one on a tie), or none.
std::optional<Fit> restore(const Frame& frame, const std::vector<Display>& displays,
                           std::uint32_t min_width = kMinWidth, std::uint32_t min_height = kMinHeight);

// The remembered state of this process: empty (nothing is ever saved) until the main window was
// prepared. The counter is raised by every change to save; a save finding it moved on gives way to
// the later one. Any thread; the mutex is held only to copy.
struct Slot {
  std::mutex mutex;
  std::optional<std::filesystem::path> file;
  Memory memory;
  std::atomic<std::uint64_t> changes{0};
};

// "#rgb", "#rgba", "#rrggbb" or "#rrggbbaa" in either case; the alpha digits are ignored.
std::optional<platform::shell::Rgb> colour(std::string_view text);

}  // namespace shell::window_memory
