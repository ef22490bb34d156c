/*
 * Turns the main window's saved state into text and back, and fits a saved frame onto the current
 * displays. Loading goes from the file through from_json to a Memory, where any unreadable text
 * ends as the default. restore first picks a display that shows enough of the frame's top strip,
 * then settles the size, and only then the position, which depends on that size.
 */
#include "apps/desktop/panel/window_memory.h"

#include <algorithm>
#include <cmath>

#include "base/fs/read.h"
#include "base/json/document.h"

namespace shell::window_memory {
namespace {

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length shared by two half-open ranges, 0 when they only touch or lie apart: 0 to 1920 and 1761
// to 2161 share 159.
std::int64_t overlap(std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1) {
  return std::max<std::int64_t>(0, std::min(a1, b1) - std::max(a0, b0));
}

}  // namespace

std::optional<platform::shell::Rgb> colour(std::string_view text) {
  if (text.empty() || text[0] != '#') return std::nullopt;
  const auto digits = text.substr(1);
  // Every digit is checked before the lambdas below combine them, since the -1 that hex gives for
  // other characters would end up in a byte.
  for (char c : digits) {
    if (hex(c) < 0) return std::nullopt;
  }
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(hex(digits[i]) * 16 + hex(digits[i + 1])); };
  // Times 17 repeats the digit: 0xA * 17 = 0xAA.
  auto doubled = [&](std::size_t i) { return static_cast<std::uint8_t>(hex(digits[i]) * 17); };
  if (digits.size() == 3 || digits.size() == 4) return platform::shell::Rgb{doubled(0), doubled(1), doubled(2)};
  if (digits.size() == 6 || digits.size() == 8) return platform::shell::Rgb{byte(0), byte(2), byte(4)};
  return std::nullopt;
}

std::optional<Fit> restore(const Frame& frame, const std::vector<Display>& displays, std::uint32_t min_width,
                           std::uint32_t min_height) {
  // Widened to 64 bits so that adding a position and a size cannot overflow.
  const std::int64_t fx = frame.x, fy = frame.y, fw = frame.width, fh = frame.height;
  // At least 160 columns of the top 32 rows must be visible, or the whole width or height of a
  // smaller frame.
  const std::int64_t need_x = std::min<std::int64_t>(fw, 160), strip = std::min<std::int64_t>(fh, 32);
  const Display* best = nullptr;
  std::int64_t best_score = -1;
  for (const auto& d : displays) {
    const std::int64_t dx = d.x, dy = d.y, dw = d.width, dh = d.height;
    const auto horizontal = overlap(dx, dx + dw, fx, fx + fw);
    const auto top = overlap(dy, dy + dh, fy, fy + strip);
    if (horizontal < need_x || top < strip) continue;
    const auto score = horizontal * top;
    if (score >= best_score) best = &d, best_score = score;  // the later display wins a tie
  }
  if (!best) return std::nullopt;
  // The display caps both the remembered size and the scaled minimum. With scale 2.0, a remembered
  // 300 on a 3000 wide display becomes max(300, 1520) = 1520.
  auto size = [&](std::int64_t remembered, std::int64_t display, std::uint32_t minimum) {
    const auto scaled = static_cast<std::int64_t>(std::llround(best->scale * minimum));
    return std::max(std::min(remembered, display), std::min(display, scaled));
  };
  // Moves the frame back just far enough to end inside the display: x = 1500 with width 1000 on 0
  // to 1920 becomes 920.
  auto place = [](std::int64_t remembered, std::int64_t start, std::int64_t extent, std::int64_t fitted) {
    if (remembered < start) return start;
    return std::min(remembered, std::max(start, start + extent - fitted));
  };
  const auto w = size(fw, best->width, min_width), h = size(fh, best->height, min_height);
  Frame fitted{static_cast<std::int32_t>(place(fx, best->x, best->width, w)),
               static_cast<std::int32_t>(place(fy, best->y, best->height, h)), static_cast<std::uint32_t>(w),
               static_cast<std::uint32_t>(h)};
  return Fit{fitted, best->scale};
}

std::string to_json(const Memory& memory) {
  nlohmann::ordered_json j;
  if (memory.frame) {
    j["frame"] = {{"x", memory.frame->x}, {"y", memory.frame->y}, {"width", memory.frame->width},
                  {"height", memory.frame->height}};
  } else {
    // Written as null instead of being left out; from_json reads null as no frame, so a round trip
    // gives the same memory.
    j["frame"] = nullptr;
  }
  j["maximized"] = memory.maximized;
  j["background"] = memory.background ? nlohmann::ordered_json(*memory.background) : nlohmann::ordered_json(nullptr);
  return j.dump();
}

std::optional<Memory> from_json(std::string_view text) {
  auto parsed = base::json::parse_value(text);  // refuses a key given twice
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const auto& j = *parsed;
  Memory m;
  if (auto it = j.find("frame"); it != j.end() && !it->is_null()) {
    if (!it->is_object()) return std::nullopt;
    for (const char* key : {"x", "y", "width", "height"}) {
      if (!it->contains(key) || !(*it)[key].is_number_integer()) return std::nullopt;
    }
    const auto x = (*it)["x"].get<std::int64_t>(), y = (*it)["y"].get<std::int64_t>();
    // The integer test above also accepts negative numbers, which are fine for a position but not
    // for a size.
    if (!(*it)["width"].is_number_unsigned() || !(*it)["height"].is_number_unsigned()) return std::nullopt;
    const auto w = (*it)["width"].get<std::uint64_t>(), h = (*it)["height"].get<std::uint64_t>();
    // Sizes are compared in 64 bits before narrowing, so a width of 4294967296 is refused and does
    // not become 0.
    if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX || w > UINT32_MAX || h > UINT32_MAX)
      return std::nullopt;
    m.frame = Frame{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), static_cast<std::uint32_t>(w),
                    static_cast<std::uint32_t>(h)};
  }
  // Unlike the frame and the background, a null is refused here.
  if (auto it = j.find("maximized"); it != j.end()) {
    if (!it->is_boolean()) return std::nullopt;
    m.maximized = it->get<bool>();
  }
  if (auto it = j.find("background"); it != j.end() && !it->is_null()) {
    // Only the type is checked; whether the text is a colour is left to colour().
    if (!it->is_string()) return std::nullopt;
    m.background = it->get<std::string>();
  }
  return m;
}

Memory Memory::load(const std::filesystem::path& file) {
  auto text = base::fs::read_file(file);
  if (!text) return {};
  return from_json(*text).value_or(Memory{});
}

}  // namespace shell::window_memory
