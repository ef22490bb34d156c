/*
 * Converts the preferences record to and from JSON, reads and writes its file, and derives the
 * global hotkeys from its shortcut texts. A load parses the file, renames old keys, reads the
 * record and then validates it; without a file, the legacy files laid over the defaults go through
 * the same validation. Reading checks forms and types only, so a record from from_json or
 * from_value still needs validate(). write() does not validate either and stores what it is given.
 * No state is kept between calls.
 */
#include "apps/desktop/preferences/preferences.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "apps/desktop/shortcuts/chord.h"
#include "apps/desktop/storage/atomic_json.h"
#include "base/fs/entry.h"
#include "base/fs/read.h"
#include "base/fs/status.h"
#include "base/json/codec.h"
#include "base/log/log.h"
#include "base/result.h"

// Only ever the two-element array: the object form a record table would also read is not a position.
template <>
struct base::json::Codec<preferences::Position> {
  [[nodiscard]] static std::expected<preferences::Position, Error> read(Reader& r, Reader::NodeId n) {
    const auto& d = r.doc();
    if (d.kind(n) != Kind::array || d.size(n) != 2)
      return std::unexpected(r.error(n, fmt::format("invalid type: {}, expected a position [x, y]", r.describe(n))));
    std::int32_t xy[2];
    for (std::uint32_t i = 0; i < 2; ++i) {
      r.push_index(i);
      auto v = read_i64(r, d.element(n, i));
      if (!v) return std::unexpected(std::move(v).error());
      // Read as 64 bits first, so that 2147483648 is refused here instead of wrapping to a
      // negative coordinate in the cast.
      if (*v < std::numeric_limits<std::int32_t>::min() || *v > std::numeric_limits<std::int32_t>::max())
        return std::unexpected(r.error(d.element(n, i), "invalid value: expected i32"));
      xy[i] = static_cast<std::int32_t>(*v);
      r.pop();
    }
    return preferences::Position{xy[0], xy[1]};
  }
  template <class W>
  static void write(W& w, const preferences::Position& p) {
    // Position{40, -7} becomes [40,-7], the one form read() accepts.
    w.begin_array();
    w.signed_int(p.x);
    w.signed_int(p.y);
    w.end_array();
  }
};

template <>
struct base::json::Record<preferences::PanelColors> {
  using T = preferences::PanelColors;
  static constexpr std::string_view name = "PanelColors";
  // Neither field carries an optional flag, so both colours must be given together.
  static constexpr auto fields = std::make_tuple(field("background", &T::background), field("wave", &T::wave));
};

template <>
struct base::json::Record<preferences::Preferences> {
  using T = preferences::Preferences;
  static constexpr std::string_view name = "Preferences";
  // Every key may be left out of the object form and off the end of the array form.
  static constexpr unsigned kOptional = kDefaultWhenAbsent | kMayOmitInArray;
  // The order is part of the format: ["Fn", "Ctrl+Shift+F10", true] sets recording, cancel and
  // toggle. A field inserted in the middle would change the meaning of the array elements after
  // it.
  static constexpr auto fields = std::make_tuple(
      field("recording", &T::recording, kOptional), field("cancel", &T::cancel, kOptional),
      field("toggle", &T::toggle, kOptional), field("paste_into", &T::paste_into, kOptional),
      field("preserve_clipboard", &T::preserve_clipboard, kOptional),
      field("private_clipboard", &T::private_clipboard, kOptional), field("visibility", &T::visibility, kOptional),
      field("placement", &T::placement, kOptional), field("position", &T::position, kOptional | kNullWhenAbsent),
      field("scale", &T::scale, kOptional), field("reduced_motion", &T::reduced_motion, kOptional),
      field("completion_hold_ms", &T::completion_hold_ms, kOptional),
      field("auto_dismiss", &T::auto_dismiss, kOptional),
      field("panel_colors", &T::panel_colors, kOptional | kNullWhenAbsent));
};

namespace preferences {
namespace {

using Json = base::json::Value;

std::filesystem::path state_file(const std::filesystem::path& root, std::string_view name) {
  return root / "State" / name;
}

// The document of a legacy file, or none when it cannot be read or parsed.
std::optional<Json> legacy(const std::filesystem::path& root, std::string_view name) {
  auto text = base::fs::read_file(state_file(root, name));
  if (!text) return std::nullopt;
  auto doc = base::json::Document::parse(*text);
  if (!doc) return std::nullopt;
  return doc->to_value();
}

// What the legacy files say, over the defaults. Values are taken as they are; validation decides.
Preferences migrate_legacy(const std::filesystem::path& root) {
  Preferences p;
  // The two files are taken independently, so one that is unreadable leaves its own fields at
  // their defaults and does not affect the other.
  if (auto doc = legacy(root, kLegacyShortcuts)) {
    const bool object = doc->is_object();
    if (object && doc->contains("Recording") && (*doc)["Recording"].is_string())
      p.recording = (*doc)["Recording"].get<std::string>();
    if (object && doc->contains("Cancel") && (*doc)["Cancel"].is_string())
      p.cancel = (*doc)["Cancel"].get<std::string>();
    p.toggle = object && doc->contains("Mode") && (*doc)["Mode"] == "Toggle";
  }
  // Once this file parses, it sets all of the fields below, even for keys it lacks. An empty
  // object gives scale 1.2 and a hold of 1800 ms, whereas no file at all leaves the record's 1.0
  // and 1200.
  if (auto doc = legacy(root, kLegacyOverlay)) {
    const bool object = doc->is_object();
    // Null for a missing key or a document that is not an object. The pointers refer into doc and
    // last only as long as it does.
    auto at = [&](const char* key) -> const Json* { return object && doc->contains(key) ? &(*doc)[key] : nullptr; };
    const Json* enabled = at("Enabled");
    p.visibility = enabled && *enabled == false ? "off" : "recording";
    const Json* size = at("Size");
    p.scale = size && *size == "Compact" ? 1.0 : 1.2;
    const Json* motion = at("Motion");
    p.reduced_motion = motion && *motion == "Reduced";
    const Json* placement = at("Placement");
    p.placement = placement && *placement == "TopCenter" ? "top" : "bottom";
    const Json* hold = at("CompletionHoldMs");
    // A negative number or a text falls back to 1800, but an unsigned 100 is kept and then fails
    // validation, which makes the whole load fail.
    p.completion_hold_ms = hold && hold->is_number_unsigned() ? hold->get<std::uint64_t>() : 1800;
    const Json* dismiss = at("AutoDismissCompleted");
    p.auto_dismiss = dismiss && dismiss->is_boolean() ? dismiss->get<bool>() : true;
  }
  return p;
}

// Rewrites the two keys older versions kept in the same file.
void migrate_keys(Json& doc) {
  // The old key is erased even when the new one is present, because the record has no such field
  // and reading would refuse it. The new key wins: compact true with scale 2 stays at scale 2,
  // while compact false alone becomes scale 1.2.
  if (auto it = doc.find("compact"); it != doc.end()) {
    // Taken before the erase, which invalidates the iterator.
    const bool compact_false = *it == false;
    doc.erase(it);
    if (!doc.contains("scale")) doc["scale"] = compact_false ? 1.2 : 1.0;
  }
  if (auto it = doc.find("overlay_enabled"); it != doc.end()) {
    const bool disabled = *it == false;
    doc.erase(it);
    if (!doc.contains("visibility")) doc["visibility"] = disabled ? "off" : "recording";
  }
}

// Takes its own copy to sort, so that chords compare equal whatever order their keys come in.
std::vector<shortcuts::Code> sorted(shortcuts::Chord chord) {
  std::sort(chord.begin(), chord.end());
  return chord;
}

bool one_of(std::string_view value, std::initializer_list<std::string_view> allowed) {
  return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

}  // namespace

std::string to_json(const Preferences& p) { return base::json::to_text(p); }

std::expected<Preferences, std::string> from_json(std::string_view text) {
  auto read = base::json::read<Preferences>(text);
  if (!read) return std::unexpected(read.error().describe());
  return std::move(*read);
}

std::expected<Preferences, std::string> from_value(const base::json::Value& value) {
  auto read = base::json::from_value<Preferences>(value);
  if (!read) return std::unexpected(read.error().describe());
  return std::move(*read);
}

bool opaque_hex(std::string_view text) {
  // The length is tested first, so text[0] is not reached for an empty text. The cast is needed
  // because isxdigit is undefined for negative char values.
  return text.size() == 7 && text[0] == '#' &&
         std::all_of(text.begin() + 1, text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

std::expected<void, std::string> validate(const Preferences& p) {
  const auto invalid = [] { return std::unexpected(std::string(kInvalid)); };
  if (!one_of(p.paste_into, {"start", "stop"})) return invalid();
  // For such a recording text the fallback hotkey is what gets registered, so cancel may not use
  // the same chord. Recording "Fn" with cancel "Shift+Ctrl+F9" ends here with kReservedFallback.
  if (shortcuts::tap_only(p.recording)) {
    const auto cancel = TRY(shortcuts::keys(p.cancel));
    // The fallback's chord is dereferenced unchecked, so kFallbackRecording must stay a text the
    // grammar accepts.
    if (sorted(cancel) == sorted(*shortcuts::keys(kFallbackRecording)))
      return std::unexpected(std::string(kReservedFallback));
  }
  const auto recording = TRY(shortcuts::keys(p.recording));
  const auto cancel = TRY(shortcuts::keys(p.cancel));
  if (sorted(recording) == sorted(cancel)) return invalid();
  if (!one_of(p.placement, {"remembered", "bottom", "top"})) return invalid();
  if (!one_of(p.visibility, {"recording", "always", "off"})) return invalid();
  // NaN would pass both range comparisons, since each is false for it, so finiteness is tested
  // separately. The limits 0.75 and 2.5 are themselves allowed.
  if (!std::isfinite(p.scale) || p.scale < 0.75 || p.scale > 2.5) return invalid();
  if (p.completion_hold_ms < 300 || p.completion_hold_ms > 60000) return invalid();
  if (p.panel_colors && !(opaque_hex(p.panel_colors->background) && opaque_hex(p.panel_colors->wave)))
    return invalid();
  return {};
}

std::expected<Preferences, std::string> load(const std::filesystem::path& root) {
  const auto path = state_file(root, kFileName);
  if (!base::fs::file_status(path)) {
    // The result is returned but not written, so the legacy files are consulted at each load until
    // the first write creates the preferences file.
    auto p = migrate_legacy(root);
    TRY(validate(p));
    return p;
  }
  auto text = base::fs::read_file(path);
  if (!text) {
    // The cause goes to the log, while the caller gets a fixed sentence.
    base::log::error("preferences: " + text.error().describe());
    return std::unexpected(std::string(kCannotRead));
  }
  auto doc = base::json::Document::parse(*text);
  if (!doc) {
    base::log::error("preferences: " + doc.error().describe());
    return std::unexpected(std::string(kInvalid));
  }
  auto value = doc->to_value();
  // Has to run before the record is read, which knows only the new keys. The array form has no
  // keys to rename.
  if (value.is_object()) migrate_keys(value);
  auto read = base::json::from_value<Preferences>(value);
  if (!read) {
    base::log::error("preferences: " + read.error().describe());
    return std::unexpected(std::string(kInvalid));
  }
  TRY(validate(*read));
  return std::move(*read);
}

std::expected<void, std::string> write(const std::filesystem::path& root, const Preferences& p, bool damaged) {
  const auto path = state_file(root, kFileName);
  if (damaged && base::fs::file_status(path)) {
    auto aside = path;
    aside += kDamagedSuffix;
    // When the move fails, the write is not attempted, because it would replace the very bytes
    // that were to be kept.
    if (auto moved = base::fs::rename_file(path, aside); !moved) {
      base::log::error("preferences: setting the damaged file aside: " + moved.error().describe());
      return std::unexpected(std::string(kCouldNotSave));
    }
  }
  // The desktop's one atomic JSON save; it logs the cause.
  if (!storage::atomic_json(path, to_json(p))) return std::unexpected(std::string(kCouldNotSave));
  return {};
}

std::expected<platform::keys::Hotkey, std::string> shortcut(std::string_view text) {
  const auto chord = TRY(shortcuts::keys(text));
  platform::keys::Hotkey hotkey;
  // A flag of its own, so that no key code has to stand for "none". "Ctrl+Alt" sets two modifiers,
  // leaves this false and is refused below.
  bool has_key = false;
  for (auto code : chord) {
    switch (code) {
      case shortcuts::kShift: hotkey.modifiers |= platform::keys::kShift; break;
      case shortcuts::kControl: hotkey.modifiers |= platform::keys::kControl; break;
      case shortcuts::kOption: hotkey.modifiers |= platform::keys::kAlt; break;
      case shortcuts::kCommand: hotkey.modifiers |= platform::keys::kSuper; break;
      case shortcuts::kFn: return std::unexpected(std::string(shortcuts::kInvalidShortcut));
      default:
        hotkey.key = code;
        has_key = true;
    }
  }
  if (!has_key) return std::unexpected(std::string(shortcuts::kInvalidShortcut));
  return hotkey;
}

std::expected<std::optional<platform::keys::Hotkey>, std::string> registered(std::string_view text) {
  if (shortcuts::tap_only(text)) {
    // Modifiers-only texts count as tap-only before the grammar has seen them ("Cmd+Cmd", a bare
    // "Shift"): the grammar still has the last word.
    if (auto chord = shortcuts::keys(text); !chord) return std::unexpected(std::move(chord).error());
    // An empty optional is a success, not an error: hotkey_set() then leaves the entry out.
    return std::nullopt;
  }
  return TRY(shortcut(text));
}

std::expected<std::optional<platform::keys::Hotkey>, std::string> recording_registration(const Preferences& p) {
  // "Fn" gives Ctrl+Shift+F9 here, while "Ctrl+Alt+D" gives its own hotkey below. The recording
  // text itself is not checked on this branch; validate() does that.
  if (shortcuts::tap_only(p.recording)) return TRY(shortcut(kFallbackRecording));
  return TRY(registered(p.recording));
}

std::expected<std::vector<platform::keys::Hotkey>, std::string> hotkey_set(const Preferences& p) {
  std::vector<platform::keys::Hotkey> set;
  // TRY returns on an error, and the if then tests whether there is a hotkey. The default record
  // gives Ctrl+Shift+F9 and Ctrl+Shift+F10; with "Fn" as the cancel text, only the recording
  // hotkey is left.
  if (auto recording = TRY(recording_registration(p))) set.push_back(*recording);
  if (auto cancel = TRY(registered(p.cancel))) set.push_back(*cancel);
  return set;
}

}  // namespace preferences
