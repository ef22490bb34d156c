// What a tray menu command can do, one call per effect, so that the commands' rules are kept apart
// from the application that carries them out. The application's side blocks where the effect
// blocks (settings, microphone, keychain, clipboard); the command hands those to background().
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "apps/api/transcription/request.h"
#include "apps/desktop/tray/menu/command.h"
#include "apps/desktop/tray/menu/facts.h"

namespace shell::tray {

// A failure sentence, or none (as the error) when the key store refused the provider id itself:
// then nothing was asked or touched.
using KeyResult = std::expected<void, std::optional<std::string>>;

class Effects {
 public:
  virtual ~Effects() = default;

  // Runs `work` off the main thread (a new thread or a runtime task), never joined.
  virtual void background(std::function<void()> work) = 0;

  virtual void close_menu() = 0;
  // Shows a message dialog without waiting for it. Any thread.
  virtual void complain(std::string title, std::string text) = 0;
  // Shows `text` as the icon's tooltip for a while. Any thread.
  virtual void flash(std::string text) = 0;

  // A start is pending, or the main page captures or asks for the microphone.
  virtual bool dictating() = 0;
  virtual void dispatch(std::string action) = 0;  // "start", "stop" or "cancel"
  // The last dictation of the stored facts; none before the first gathering found one.
  virtual std::optional<Last> last() = 0;
  // Puts `text` on the clipboard as an ordinary entry; false when the write failed. Blocks.
  virtual bool copy(const std::string& text) = 0;

  virtual void reveal() = 0;
  // The main window's events; false when the emission failed.
  virtual bool open_session(const std::string& session_id) = 0;
  virtual bool open_settings(const std::string& section) = 0;
  virtual bool modes_changed() = 0;
  virtual void restore_panel() = 0;
  virtual std::expected<void, std::string> show_data_folder() = 0;
  virtual void quit() = 0;

  // Blocks. A task that did not complete counts as success: it shows nothing.
  virtual std::expected<void, std::string> select_microphone(std::optional<std::string> device) = 0;
  // The settings object's settings; an error when the object cannot be had. Blocks.
  virtual std::expected<transcription::Settings, std::string> settings() = 0;
  virtual std::expected<void, std::string> save_settings(transcription::Settings settings) = 0;
  // Blocks: the prompt waits for the user.
  virtual KeyResult prompt_key(const std::string& provider) = 0;
  virtual KeyResult remove_key(const std::string& provider) = 0;
  // The preferences' panel switch: visibility "off" becomes "recording", anything else "off".
  virtual std::expected<void, std::string> toggle_panel() = 0;
  virtual std::expected<void, std::string> toggle_system(command::Switch which) = 0;
  // Makes `id` the active mode (nothing saved when it already is). Blocks.
  virtual std::expected<void, std::string> activate_mode(const std::string& id) = 0;
};

}  // namespace shell::tray
