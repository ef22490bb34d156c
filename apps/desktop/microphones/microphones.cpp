/*
 * Reads and writes the saved microphone choice and turns it into a device to record from. Nothing
 * is cached: each call asks the audio host or the file again, so plugged or renamed devices show
 * at once. Choosing runs from `select` through `resolve` to `save`, which answers with a fresh
 * `list`; recording runs from `input` through `selection` to `resolve`. Because names are
 * identities, two inputs with one name appear once in the list but cannot be resolved.
 */
#include "apps/desktop/microphones/microphones.h"

#include <algorithm>

#include "base/fs/atomic_file.h"
#include "base/fs/read.h"
#include "base/json/codec.h"
#include "base/result.h"

namespace microphones {
namespace {

// The stored selection as read: both keys may be missing, other keys are ignored.
struct StoredSelection {
  std::optional<std::string> device_id;
  // Kept optional so that a file without the key still reads; `selection` turns the gap into
  // false.
  std::optional<bool> prefer_built_in;
};

}  // namespace
}  // namespace microphones

namespace base::json {
// StoredSelection is the shape for reading and Selection below the shape for writing, so reading
// can be lenient while a saved file has a fixed form. The microphones namespace is closed above
// because a specialisation has to stand in a namespace that encloses its template.
template <>
struct Record<microphones::StoredSelection> {
  using T = microphones::StoredSelection;
  static constexpr std::string_view name = "Selection";
  // A file with an extra key such as "other":1 keeps its choice instead of counting as invalid.
  static constexpr bool skip_unknown = true;
  static constexpr auto fields =
      std::make_tuple(field("device_id", &T::device_id), field("prefer_built_in", &T::prefer_built_in));
};
template <>
struct Record<microphones::Selection> {
  using T = microphones::Selection;
  static constexpr std::string_view name = "Selection";
  static constexpr auto fields = std::make_tuple(field("device_id", &T::device_id, kNullWhenAbsent),
                                                 field("prefer_built_in", &T::prefer_built_in));
};
template <>
struct Record<microphones::Microphone> {
  using T = microphones::Microphone;
  static constexpr std::string_view name = "Microphone";
  static constexpr auto fields = std::make_tuple(field("id", &T::id), field("label", &T::label));
};
template <>
struct Record<microphones::MicrophoneList> {
  using T = microphones::MicrophoneList;
  static constexpr std::string_view name = "MicrophoneList";
  static constexpr auto fields =
      std::make_tuple(field("devices", &T::devices), field("selected_id", &T::selected_id, kNullWhenAbsent),
                      field("prefer_built_in", &T::prefer_built_in));
};
}  // namespace base::json

namespace microphones {
namespace {

constexpr const char* kFile = "microphone.json";
// Lies in the same folder as the final file, since a rename replaces its target in one step only
// within one file system.
constexpr const char* kPending = "microphone.json.pending";

// Input devices whose name can be read, in the host's order.
std::vector<std::string> input_names(const std::vector<platform::InputDevice>& devices) {
  std::vector<std::string> names;
  for (const auto& d : devices) {
    // A device without a name could be shown but never chosen or found again, so it is left out.
    if (d.has_input && d.name) names.push_back(*d.name);
  }
  return names;
}

std::expected<void, base::fs::Error> write_pending_and_rename(const std::filesystem::path& root,
                                                              const std::string& json) {
  return base::fs::replace_through(root / kPending, root / kFile, json, 0666);
}

}  // namespace

std::string to_json(const Selection& selection) { return base::json::to_text(selection); }

std::string to_json(const MicrophoneList& list) { return base::json::to_text(list); }

// Only a missing file means "nothing chosen yet" and gives the defaults. A file that cannot be
// read or parsed is an error, so that a damaged preference does not quietly turn into recording
// from another microphone.
std::expected<Selection, std::string> selection(const std::filesystem::path& root) {
  auto text = base::fs::read_file(root / kFile);
  if (!text.has_value()) {
    if (text.error().code == ENOENT) return Selection{};
    base::fs::log_cause("microphone preference unreadable", text.error());
    return std::unexpected("Cannot read the saved microphone preference.");
  }
  auto stored = base::json::read<StoredSelection>(*text);
  if (!stored.has_value())
    return std::unexpected("Saved microphone preference is invalid. Select an input again.");
  Selection out{std::move(stored->device_id), stored->prefer_built_in.value_or(false)};
  return out;
}

// An unreadable preference fails the whole list, even when the devices were found. The saved name
// is not compared with the devices, so an unplugged microphone is still reported as selected.
std::expected<MicrophoneList, std::string> list(platform::Microphone& mic, const std::filesystem::path& root) {
  auto devices = mic.devices();
  if (!devices.has_value()) return std::unexpected("Cannot list microphones. Check system input permissions.");
  MicrophoneList out;
  for (std::string& name : input_names(*devices)) {
    // Keeps the first of each name in the host's order: Headset, Desk, Desk gives Headset, Desk.
    const bool seen = std::any_of(out.devices.begin(), out.devices.end(),
                                  [&](const Microphone& m) { return m.id == name; });
    if (!seen) out.devices.push_back({name, name});
  }
  auto saved = TRY(selection(root));
  out.selected_id = std::move(saved.device_id);
  out.prefer_built_in = saved.prefer_built_in;
  return out;
}

// Stores what it is given without looking for the device; `select` does that check. The answer is
// read back from the file, so it shows what was stored.
std::expected<MicrophoneList, std::string> save(platform::Microphone& mic, const std::filesystem::path& root,
                                                const Selection& selection) {
  if (auto written = write_pending_and_rename(root, to_json(selection)); !written.has_value()) {
    base::fs::log_cause("microphone preference not saved", written.error());
    return std::unexpected("Cannot save microphone preference.");
  }
  return list(mic, root);
}

std::expected<MicrophoneList, std::string> select(platform::Microphone& mic, const std::filesystem::path& root,
                                                  const std::optional<std::string>& name) {
  // Called only for its refusal, and before anything is written, so a disconnected or ambiguous
  // name leaves the old file as it was. Nothing to resolve means the system default, which is
  // accepted even while no default exists.
  if (name) TRY(resolve(mic, name));
  // With a damaged file the switch cannot be recovered and becomes false; the save then replaces
  // the file, which is how a user gets out of the invalid state.
  const bool prefer_built_in = selection(root).value_or(Selection{}).prefer_built_in;
  return save(mic, root, Selection{name, prefer_built_in});
}

// Turns a name into the one input device that carries it, or nothing into the host's default. The
// default is taken as the host gives it, so a default whose name is shared still works.
std::expected<platform::InputDevice, std::string> resolve(platform::Microphone& mic,
                                                          const std::optional<std::string>& name) {
  if (!name) {
    auto device = mic.default_input();
    if (!device) {
      return std::unexpected(
          "No default microphone is available. Select an input in Settings and check system microphone "
          "permissions.");
    }
    return *device;
  }
  auto devices = mic.devices();
  if (!devices.has_value()) return std::unexpected("Cannot list microphones.");
  std::optional<platform::InputDevice> found;
  for (const auto& d : *devices) {
    // Output devices are skipped before the name counts, so speakers sharing a microphone's name
    // cause no ambiguity. `name` is set here, so a device without a name never matches.
    if (!d.has_input || d.name != name) continue;
    // The search goes on after the first match just to find a second one; picking either would be
    // a guess about which the user meant.
    if (found) {
      return std::unexpected(
          "Multiple microphones have this name. Give them distinct names in system settings, or select System "
          "default.");
    }
    found = d;
  }
  if (!found) {
    return std::unexpected(
        "The selected microphone is disconnected or renamed. Reconnect it or choose an input in Settings.");
  }
  return *found;
}

// Gives the first match without checking that its name is unique; `input` passes it to `resolve`,
// which does.
std::optional<std::string> built_in_input(platform::Microphone& mic) {
  auto devices = mic.devices();
  if (!devices.has_value()) return std::nullopt;
  for (const auto& d : *devices) {
    if (d.transport == platform::Transport::built_in && d.has_input && d.name) return d.name;
  }
  return std::nullopt;
}

// A damaged preference ends the call here instead of falling back to the default device.
std::expected<Input, std::string> input(platform::Microphone& mic, const std::filesystem::path& root) {
  const Selection saved = TRY(selection(root));
  // An explicit choice always wins: the switch matters only while the system default is in use.
  if (!saved.device_id && saved.prefer_built_in) {
    // Bluetooth microphones drop the headset to its low-quality call mode;
    // any failure here silently falls back to the default input.
    const auto current = mic.default_input();
    if (current && (current->transport == platform::Transport::bluetooth ||
                    current->transport == platform::Transport::bluetooth_le)) {
      // Both steps may fail, with no built-in input or with two inputs of that name, and then the
      // Bluetooth default is opened below.
      if (auto name = built_in_input(mic)) {
        if (auto device = resolve(mic, name); device.has_value()) return Input{*device, true};
      }
    }
  }
  // Reached for a chosen device, an ordinary default and each failed substitution; `resolve`
  // supplies the error if there is nothing to open.
  return Input{TRY(resolve(mic, saved.device_id)), false};
}

}  // namespace microphones
