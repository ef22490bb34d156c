// Effects for tests: every call is recorded as one line ("dispatch stop", "complain Settings:
// Unknown language preset."), background work runs at once on the caller's thread, and each
// answer can be planted.
#pragma once

#include <fmt/format.h>

#include <string>
#include <vector>

#include "apps/desktop/tray/menu/effects.h"

namespace shell::tray {

// Lets a test run a command and then compare `calls` with the expected lines, in order. Planted
// answers are returned unchanged on each call until the test replaces them.
class FakeEffects final : public Effects {
 public:
  std::vector<std::string> calls;
  bool is_dictating = false;
  std::optional<Last> stored_last;
  // emit_ok is shared by open_session, open_settings and modes_changed, so they succeed or fail
  // together.
  bool copy_ok = true, emit_ok = true;
  // An empty initializer means success for an expected without a value; a test assigns an
  // unexpected text to plant a failure.
  std::expected<void, std::string> folder = {}, microphone = {}, saved = {}, panel = {}, system = {}, mode = {};
  std::expected<transcription::Settings, std::string> current = transcription::Settings{};
  KeyResult key = {};
  // The full settings handed to save_settings, since `calls` only notes that a save happened.
  std::vector<transcription::Settings> saves;

  void background(std::function<void()> work) override {
    // Recorded before the work runs, so the lines of effects done in the background come after
    // "background".
    calls.push_back("background");
    work();
  }
  void close_menu() override { calls.push_back("close"); }
  void complain(std::string title, std::string text) override { calls.push_back(fmt::format("complain {}: {}", title, text)); }
  void flash(std::string text) override { calls.push_back("flash " + text); }
  // This query and last() add no line to `calls`.
  bool dictating() override { return is_dictating; }
  void dispatch(std::string action) override { calls.push_back("dispatch " + action); }
  std::optional<Last> last() override { return stored_last; }
  bool copy(const std::string& text) override {
    // The line is added even when the planted answer is a failure: it records the attempt, not the
    // outcome.
    calls.push_back("copy " + text);
    return copy_ok;
  }
  void reveal() override { calls.push_back("reveal"); }
  bool open_session(const std::string& id) override {
    calls.push_back("open-session " + id);
    return emit_ok;
  }
  bool open_settings(const std::string& section) override {
    calls.push_back("open-settings " + section);
    return emit_ok;
  }
  bool modes_changed() override {
    calls.push_back("modes-changed");
    return emit_ok;
  }
  void restore_panel() override { calls.push_back("restore-panel"); }
  std::expected<void, std::string> show_data_folder() override {
    calls.push_back("data-folder");
    return folder;
  }
  void quit() override { calls.push_back("quit"); }
  std::expected<void, std::string> select_microphone(std::optional<std::string> device) override {
    // No device is written as "(default)", giving "microphone (default)".
    calls.push_back("microphone " + device.value_or("(default)"));
    return microphone;
  }
  std::expected<transcription::Settings, std::string> settings() override {
    calls.push_back("settings");
    return current;
  }
  std::expected<void, std::string> save_settings(transcription::Settings s) override {
    calls.push_back("save");
    // `current` is not updated, so a later settings() still returns the planted value and not what
    // was saved.
    saves.push_back(std::move(s));
    return saved;
  }
  KeyResult prompt_key(const std::string& provider) override {
    calls.push_back("prompt-key " + provider);
    // Prompting and removing share this one planted result.
    return key;
  }
  KeyResult remove_key(const std::string& provider) override {
    calls.push_back("remove-key " + provider);
    return key;
  }
  std::expected<void, std::string> toggle_panel() override {
    calls.push_back("toggle-panel");
    return panel;
  }
  std::expected<void, std::string> toggle_system(command::Switch which) override {
    // The switch appears as its enum number, counted from 0, so duck gives "toggle-system 2".
    // Reordering the enum changes these lines.
    calls.push_back(fmt::format("toggle-system {}", static_cast<int>(which)));
    return system;
  }
  std::expected<void, std::string> activate_mode(const std::string& id) override {
    calls.push_back("mode " + id);
    return mode;
  }
};

}  // namespace shell::tray
