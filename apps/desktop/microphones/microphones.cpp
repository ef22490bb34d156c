#include "apps/desktop/microphones/microphones.h"

#include <algorithm>

#include "apps/desktop/storage/internal/json_object.h"
#include "base/fs/file.h"
#include "base/json/writer.h"
#include "base/result.h"

namespace microphones {
namespace {

constexpr const char* kFile = "microphone.json";
constexpr const char* kPending = "microphone.json.pending";

void write_optional(base::json::TextWriter& w, const std::optional<std::string>& text) {
  if (text)
    w.string(*text);
  else
    w.null();
}

// Input devices whose name can be read, in the host's order.
std::vector<std::string> input_names(const std::vector<platform::InputDevice>& devices) {
  std::vector<std::string> names;
  for (const auto& d : devices) {
    if (d.has_input && d.name) names.push_back(*d.name);
  }
  return names;
}

std::expected<void, base::fs::Error> write_pending_and_rename(const std::filesystem::path& root,
                                                              const std::string& json) {
  const auto pending = root / kPending;
  auto fd = TRY(base::fs::open_for_write(pending, 0666));
  TRY(base::fs::write_all(fd.get(), json, pending));
  TRY(base::fs::sync_fd(fd.get(), pending));
  TRY(fd.close(pending));
  return base::fs::rename_file(pending, root / kFile);
}

}  // namespace

std::string to_json(const Selection& selection) {
  std::string out;
  base::json::TextWriter w(out);
  w.begin_object();
  w.key("device_id"), write_optional(w, selection.device_id);
  w.key("prefer_built_in"), w.boolean(selection.prefer_built_in);
  w.end_object();
  return out;
}

std::string to_json(const MicrophoneList& list) {
  std::string out;
  base::json::TextWriter w(out);
  w.begin_object();
  w.key("devices");
  w.begin_array();
  for (const Microphone& m : list.devices) {
    w.begin_object();
    w.key("id"), w.string(m.id);
    w.key("label"), w.string(m.label);
    w.end_object();
  }
  w.end_array();
  w.key("selected_id"), write_optional(w, list.selected_id);
  w.key("prefer_built_in"), w.boolean(list.prefer_built_in);
  w.end_object();
  return out;
}

std::expected<Selection, std::string> selection(const std::filesystem::path& root) {
  auto text = base::fs::read_file(root / kFile);
  if (!text.has_value()) {
    if (text.error().code == ENOENT) return Selection{};
    return std::unexpected("Cannot read the saved microphone preference.");
  }
  Selection out;
  const bool ok = storage::internal::read_object(
      *text, [&](base::json::Reader& r, std::string_view key, base::json::Reader::NodeId n) {
        if (key == "device_id") {
          if (r.doc().kind(n) == base::json::Kind::null) return true;
          auto v = base::json::read_string(r, n);
          if (!v.has_value()) return false;
          out.device_id = std::move(*v);
        } else if (key == "prefer_built_in") {
          auto v = base::json::read_bool(r, n);
          if (!v.has_value()) return false;
          out.prefer_built_in = *v;
        }
        return true;
      });
  if (!ok) return std::unexpected("Saved microphone preference is invalid. Select an input again.");
  return out;
}

std::expected<MicrophoneList, std::string> list(platform::Microphone& mic, const std::filesystem::path& root) {
  auto devices = mic.devices();
  if (!devices.has_value()) return std::unexpected("Cannot list microphones. Check system input permissions.");
  MicrophoneList out;
  for (std::string& name : input_names(*devices)) {
    const bool seen = std::any_of(out.devices.begin(), out.devices.end(),
                                  [&](const Microphone& m) { return m.id == name; });
    if (!seen) out.devices.push_back({name, name});
  }
  auto saved = TRY(selection(root));
  out.selected_id = std::move(saved.device_id);
  out.prefer_built_in = saved.prefer_built_in;
  return out;
}

std::expected<MicrophoneList, std::string> save(platform::Microphone& mic, const std::filesystem::path& root,
                                                const Selection& selection) {
  if (!write_pending_and_rename(root, to_json(selection)).has_value()) {
    return std::unexpected("Cannot save microphone preference.");
  }
  return list(mic, root);
}

std::expected<MicrophoneList, std::string> select(platform::Microphone& mic, const std::filesystem::path& root,
                                                  const std::optional<std::string>& name) {
  if (name) TRY(resolve(mic, name));
  const bool prefer_built_in = selection(root).value_or(Selection{}).prefer_built_in;
  return save(mic, root, Selection{name, prefer_built_in});
}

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
    if (!d.has_input || d.name != name) continue;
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

std::optional<std::string> built_in_input(platform::Microphone& mic) {
  auto devices = mic.devices();
  if (!devices.has_value()) return std::nullopt;
  for (const auto& d : *devices) {
    if (d.transport == platform::Transport::built_in && d.has_input && d.name) return d.name;
  }
  return std::nullopt;
}

std::expected<Input, std::string> input(platform::Microphone& mic, const std::filesystem::path& root) {
  const Selection saved = TRY(selection(root));
  if (!saved.device_id && saved.prefer_built_in) {
    // Bluetooth microphones drop the headset to its low-quality call mode;
    // any failure here silently falls back to the default input.
    const auto current = mic.default_input();
    if (current && (current->transport == platform::Transport::bluetooth ||
                    current->transport == platform::Transport::bluetooth_le)) {
      if (auto name = built_in_input(mic)) {
        if (auto device = resolve(mic, name); device.has_value()) return Input{*device, true};
      }
    }
  }
  return Input{TRY(resolve(mic, saved.device_id)), false};
}

}  // namespace microphones
