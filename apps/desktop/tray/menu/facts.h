// The one plain record the tray menu is drawn from, with its parts, and the dictation phase as the
// tray sees it. Values only; compared field by field so that the watcher stores a new record only
// when something changed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace shell::tray {

// Ordered: the icon maps the numbers to its states.
enum class Phase : std::uint8_t { Starting = 0, Ready = 1, Opening = 2, Recording = 3, Working = 4, Failed = 5 };

struct Device {
  std::string label;
  std::optional<std::string> id;  // absent for the system default input
  bool selected = false;
  friend bool operator==(const Device&, const Device&) = default;
};

struct Mode {
  std::string id;
  std::string name;
  std::string shortcut;  // empty when the profile has none
  bool active = false;
  bool usable = false;
  friend bool operator==(const Mode&, const Mode&) = default;
};

struct Last {
  std::string job_id;
  std::string session_id;
  std::string raw;     // the transcript as spoken, trimmed
  std::string pasted;  // what was or would be pasted
  std::uint64_t at_ms = 0;
  friend bool operator==(const Last&, const Last&) = default;
};

struct Choice {
  std::string id;
  std::string label;
  std::string summary;
  std::string detail;
  bool selected = false;
  bool available = false;
  friend bool operator==(const Choice&, const Choice&) = default;
};

struct Key {
  std::string provider;  // the provider id's JSON name
  std::string label;
  bool stored = false;
  friend bool operator==(const Key&, const Key&) = default;
};

struct Facts {
  std::optional<std::uint64_t> recording_since_ms;
  std::string dictate_keys;
  std::string cancel_keys;
  std::vector<Device> devices;  // empty (never read) or the system default first
  std::vector<Choice> languages;
  std::string model_note;
  std::vector<Choice> engines;
  std::vector<Key> keys;
  std::vector<Mode> modes;
  std::optional<std::string> microphone_error;
  std::optional<Last> last;
  bool audio_saved = false;
  bool busy = false;
  bool active = false;
  bool page_ready = false;
  bool panel_on = false;
  bool sounds = false;
  bool duck_audio = false;
  bool launch_at_login = false;
  bool recording = false;
  bool rtl = false;
  Phase phase = Phase::Starting;
  friend bool operator==(const Facts&, const Facts&) = default;
};

}  // namespace shell::tray
