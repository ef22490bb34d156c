/*
 * Parses shortcut text such as "Ctrl+Shift+K" into a chord of key codes and classifies such texts.
 * parts() upper-cases and splits the text, then keys() tries each part as a modifier and only the
 * last one as an ordinary key. A chord therefore lists its modifiers in typed order, with at most
 * one key, at the end.
 */
#include "apps/desktop/shortcuts/chord.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

#include "base/unicode/unicode.h"

namespace shortcuts {
namespace {

// Counted in bytes, so "⌘" uses three of them.
constexpr std::size_t kMaxText = 80;

// Names are upper case because parts() yields upper case; aliases share one code.
constexpr std::array<std::pair<std::string_view, Code>, 17> kModifiers = {{
    {"FN", kFn},         {"GLOBE", kFn},      {"CMD", kCommand},   {"COMMAND", kCommand}, {"⌘", kCommand},
    {"WIN", kCommand},   {"SUPER", kCommand}, {"META", kCommand},  {"OPT", kOption},      {"OPTION", kOption},
    {"ALT", kOption},    {"⌥", kOption},      {"CTRL", kControl},  {"CONTROL", kControl}, {"⌃", kControl},
    {"SHIFT", kShift},   {"⇧", kShift},
}};

// Never returns an empty list: "" gives one empty part and "Ctrl+" gives "CTRL" and "", which
// keys() refuses.
std::vector<std::string> parts(std::string_view text) {
  const std::string upper = base::unicode::to_upper(text);
  std::vector<std::string> out;
  std::size_t begin = 0;
  while (true) {
    const auto plus = upper.find('+', begin);
    const auto piece = std::string_view(upper).substr(begin, plus == std::string::npos ? std::string::npos : plus - begin);
    out.emplace_back(base::unicode::trim(piece));
    if (plus == std::string::npos) break;
    begin = plus + 1;
  }
  return out;
}

std::optional<Code> key(std::string_view part) {
  if (part.size() == 1) {
    const char c = part[0];
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return c;
  }
  if (part == "SPACE") return 32;
  if (part == "ESCAPE") return 27;
  if (part == "BACKSPACE") return 8;
  if (part.size() > 1 && part[0] == 'F') {
    // A signed decimal: leading zeros are read (F01 is F1), a sign or anything else makes no key.
    int n = 0;
    const auto digits = part.substr(1);
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // F1 gives 112 and F20 gives 131; F0 and F21 are no keys. A bare "F" was already taken as the
    // letter.
    if (error == std::errc() && end == digits.data() + digits.size() && n >= 1 && n <= 20) return 111 + n;
  }
  return std::nullopt;
}

}  // namespace

// Matches exactly, so the caller passes a trimmed, upper-case name.
std::optional<Code> modifier(std::string_view part) {
  for (const auto& [name, code] : kModifiers) {
    if (name == part) return code;
  }
  return std::nullopt;
}

std::expected<Chord, std::string> keys(std::string_view text) {
  if (text.size() > kMaxText) return std::unexpected(std::string(kInvalidShortcut));
  const auto names = parts(text);
  Chord chord;
  bool has_key = false;
  for (std::size_t i = 0; i < names.size(); ++i) {
    Code code = 0;
    if (auto m = modifier(names[i])) {
      code = *m;
    } else {
      // Refuses "K" alone and "Ctrl+K+Shift", where the key is not last.
      if (i == 0 || i + 1 != names.size()) return std::unexpected(std::string(kKeyNeedsModifier));
      auto k = key(names[i]);
      if (!k) return std::unexpected(std::string(kUnsupportedKey));
      code = *k;
      has_key = true;
    }
    // Compares codes, not names, so "Cmd+Win" is a duplicate.
    if (std::find(chord.begin(), chord.end(), code) != chord.end())
      return std::unexpected(std::string(kDuplicateModifier));
    chord.push_back(code);
  }
  // Fn is the only modifier accepted alone: "Ctrl" is refused, "Ctrl+Shift" passes.
  if (!has_key && chord.size() == 1 && chord[0] != kFn) return std::unexpected(std::string(kNeedsModifiers));
  return chord;
}

// Folds the listed sided codes into the ones keys() produces; other codes pass unchanged.
Code generic(Code physical) {
  switch (physical) {
    case kLeftShift:
    case kRightShift: return kShift;
    case kLeftControl:
    case kRightControl: return kControl;
    case kLeftOption:
    case kRightOption: return kOption;
    case kRightCommand: return kCommand;
    default: return physical;
  }
}

// Looks at names only, so "Ctrl" is true here although keys() refuses it.
bool modifier_only(std::string_view text) {
  for (const auto& part : parts(text)) {
    if (!modifier(part)) return false;
  }
  return true;
}

// True for "Fn+K" through its Fn and for "Ctrl+Shift" through modifier_only(); "Ctrl+K" is false.
bool tap_only(std::string_view text) {
  if (auto chord = keys(text); chord && std::find(chord->begin(), chord->end(), kFn) != chord->end()) return true;
  return modifier_only(text);
}

}  // namespace shortcuts
