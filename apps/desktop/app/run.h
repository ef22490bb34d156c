// The process from its first instruction to the end of the event loop: the command line, the data
// root, private folders, the configuration of the in-process API, the packaged runtime check, the
// recorder, the API router, the window shell and the set-up step. Every failure before the event
// loop runs ends in one failure path: a start-up log line, then probe.json and status 2 for a
// probe run, or the start-up alert and status 1. Main thread.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "apps/desktop/identity/secrets.h"
#include "base/runtime/thread_pool.h"
#include "platform/accessibility/accessibility.h"
#include "platform/clipboard/clipboard.h"
#include "platform/dialog/open_file.h"
#include "platform/dialog/save_file.h"
#include "platform/dialog/secret_prompt.h"
#include "platform/frontmost/frontmost.h"
#include "platform/keychain.h"
#include "platform/keys/global_shortcuts.h"
#include "platform/keys/key_hook.h"
#include "platform/microphone.h"
#include "platform/paste/paste.h"
#include "platform/shell/window_shell.h"
#include "platform/sound/sound.h"
#include "platform/tray/tray.h"

namespace shell {

inline constexpr std::string_view kNoUserData = "User data directory unavailable.";
inline constexpr std::string_view kNoDataDir = "Cannot open private data directory.";
inline constexpr std::string_view kShellFailed = "Could not initialize the desktop shell.";

// What the process runs on; main() gives the Linux one, tests their own.
struct Platform {
  using ShellResult = std::expected<std::unique_ptr<platform::shell::WindowShell>, std::string>;
  // The shell, or nullptr when this launch handed over to the instance already running.
  std::function<ShellResult(const platform::shell::Options&, platform::shell::Callbacks)> make_shell;
  // The modal start-up alert; returns when dismissed. Main thread.
  std::function<void(std::string_view text)> alert;
  std::shared_ptr<platform::Microphone> microphone;
  // The keychain, for carrying the legacy identity's items over; none until a keychain layer exists.
  std::shared_ptr<identity::Secrets> secrets;
  // Where provider keys live, and the dialog that asks for one.
  std::shared_ptr<platform::Keychain> keychain;
  std::shared_ptr<platform::dialog::SecretPrompt> key_prompt;
  // The open dialog from which a model's weights file is imported; none: no import is offered.
  std::shared_ptr<platform::dialog::OpenFileDialog> open_file;
  // The save dialog through which a portable backup is exported; none: no backup is offered.
  std::shared_ptr<platform::dialog::SaveFileDialog> save_file;
  std::shared_ptr<platform::tray::Tray> tray;
  std::function<std::optional<std::string>(const char* name)> env;
  std::filesystem::path executable;  // the running program, for the resources folder
  std::filesystem::path build_tree;  // where a development build lives; empty for installed builds
  std::string test_script;
  // The keyboard watch for the key hook and the maker of the global hotkeys (given the handler);
  // none where the platform offers none.
  std::shared_ptr<platform::keys::KeyHook> keyboard;
  std::function<std::shared_ptr<platform::keys::GlobalShortcuts>(platform::keys::GlobalShortcuts::Handler)> hotkeys;
  // The frontmost application, the clipboard and the paste keystroke; none where the platform
  // offers none (a delivery then leaves the text in history).
  std::shared_ptr<platform::frontmost::Frontmost> frontmost;
  std::shared_ptr<platform::clipboard::Clipboard> clipboard;
  std::shared_ptr<platform::paste::Paste> paste;
  // Other applications' focused elements, for a mode's selected-text context and the paste's
  // password-field check; none: no selection is ever read and no field counts as a password field.
  std::shared_ptr<platform::accessibility::Accessibility> accessibility;
  // A message dialog (title, text); main thread, returns when dismissed.
  std::function<void(std::string_view title, std::string_view text)> message;
  // The start and stop cues; none where the platform offers none.
  std::shared_ptr<platform::sound::Sound> sound;
};

// The XDG data folder: $XDG_DATA_HOME when absolute, else $HOME/.local/share.
std::expected<std::filesystem::path, std::string> data_base(
    const std::function<std::optional<std::string>(const char*)>& env);

struct Application;
class Dispatcher;

// The shell's callbacks: scheme requests to the assets or, for the main window's /api/ and
// /native/ paths, the relay on `requests`; IPC calls to the dispatcher; navigation, page-load,
// window and run events to their handlers.
platform::shell::Callbacks shell_callbacks(const std::shared_ptr<Application>& app,
                                           const std::shared_ptr<Dispatcher>& dispatcher,
                                           const std::shared_ptr<base::runtime::ThreadPool>& requests);

// The process's exit status.
int run(std::span<const std::string> args, const Platform& platform);

}  // namespace shell
