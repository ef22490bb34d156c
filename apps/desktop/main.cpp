// pellwick-dictate: the desktop application. Picks the Linux platform (GTK/WebKitGTK windows,
// PortAudio microphone, or a WAV file's playback when PZ_TEST_MICROPHONE_WAV names one) and hands
// the process to shell::run.
#include <cstdlib>
#include <string>
#include <vector>

#include "apps/desktop/app/credentials.h"
#include "apps/desktop/app/run.h"
#include "base/clock.h"
#include "base/fs/entry.h"
#include "base/log/log.h"
#include "base/runtime/memory.h"
#include "platform/accessibility/accessibility_atspi.h"
#include "platform/clipboard/clipboard_x11.h"
#include "platform/dialog/open_file_gtk.h"
#include "platform/dialog/save_file_gtk.h"
#include "platform/dialog/secret_prompt_zenity.h"
#include "platform/frontmost/frontmost_x11.h"
#include "platform/keychain_secret.h"
#include "platform/keys/global_shortcuts_x11.h"
#include "platform/keys/key_hook_x11.h"
#include "platform/microphone_portaudio.h"
#include "platform/microphone_wav.h"
#include "platform/paste/paste_x11.h"
#include "platform/shell/gtk/window_shell_gtk.h"
#include "platform/sound/sound_portaudio.h"
#include "platform/tray/tray_sni.h"

int main(int argc, char** argv) {
  // Two arenas are plenty for a desktop program whose hundred threads mostly wait: with one per
  // thread, each dictation left a little more memory held in one of them than the last.
  base::runtime::limit_heap_arenas(2);
  std::vector<std::string> args(argv + 1, argv + argc);
  shell::Platform platform;
  // Test runs name a WAV file to stand for the microphone; a file that cannot be played ends the
  // start, since falling back to the sound card would record something else without saying so.
  if (const char* wav = std::getenv("PZ_TEST_MICROPHONE_WAV")) {
    auto microphone = platform::WavMicrophone::open_file(wav, base::system_clock());
    if (!microphone) {
      base::log::error(microphone.error());
      return 1;
    }
    platform.microphone = std::move(*microphone);
  }
  platform.make_shell = [](const platform::shell::Options& options, platform::shell::Callbacks callbacks) {
    return platform::shell::create_gtk_shell(options, std::move(callbacks));
  };
  platform.alert = [](std::string_view text) { platform::shell::gtk_alert("Pellwick Ziduvid could not start", text); };
  platform.keychain = std::make_shared<platform::SecretKeychain>();
  platform.secrets = std::make_shared<shell::credentials::Keychain>(platform.keychain);
  platform.key_prompt = std::make_shared<platform::dialog::ZenitySecretPrompt>();
  platform.open_file = platform::dialog::gtk_open_file_dialog();
  platform.save_file = platform::dialog::gtk_save_file_dialog();
  platform.tray = platform::tray::create_status_notifier_tray();
  if (!platform.microphone) {
    if (auto microphone = platform::PortAudioMicrophone::create()) platform.microphone = std::move(*microphone);
  }
  platform.keyboard = platform::keys::x11_key_hook();
  platform.hotkeys = [](platform::keys::GlobalShortcuts::Handler handler) -> std::shared_ptr<platform::keys::GlobalShortcuts> {
    auto hotkeys = platform::keys::x11_global_shortcuts(std::move(handler));
    if (!hotkeys) {
      base::log::error("global shortcuts: " + hotkeys.error());
      return nullptr;
    }
    return *hotkeys;
  };
  if (auto clipboard = platform::clipboard::x11_clipboard()) {
    platform.clipboard = *clipboard;
  } else {
    base::log::error("clipboard: " + clipboard.error());
  }
  if (auto paste = platform::paste::x11_paste()) {
    platform.paste = *paste;
  } else {
    base::log::error("paste: " + paste.error());
  }
  if (auto frontmost = platform::frontmost::x11_frontmost()) {
    platform.frontmost = *frontmost;
  } else {
    base::log::error("frontmost application: " + frontmost.error());
  }
  platform.accessibility = platform::accessibility::AtspiAccessibility::connect();
  platform.sound = platform::sound::portaudio_sound();
  platform.message = [](std::string_view title, std::string_view text) { platform::shell::gtk_alert(title, text); };
  platform.env = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
  };
  if (auto exe = base::fs::read_link("/proc/self/exe")) platform.executable = *exe;
  platform.build_tree = PZ_BUILD_TREE;
  // Test runs give a page script that reports back; nothing else reads this variable.
  if (auto script = platform.env("PZ_TEST_PAGE_SCRIPT")) platform.test_script = *script;
  return shell::run(args, platform);
}
