// Puts a finished dictation's text on the clipboard and, when everything still holds, sends the
// paste keystroke to the application the dictation was meant for. When an automatic paste is not
// possible the text stays on the clipboard and the outcome says why, in one sentence the user sees.
// With `preserve`, what the user had on the clipboard comes back once the target has read the text.
//
// deliver() blocks (it waits for released keys, for focus and for the target's read) and must not
// run on the main thread. One process-wide lock serialises it, so two deliveries never paste at once.
// The hooks run on the calling thread and take only their own short locks.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "apps/desktop/delivery/table.h"
#include "base/clock.h"
#include "platform/clipboard/clipboard.h"
#include "platform/frontmost/frontmost.h"
#include "platform/paste/paste.h"

namespace shell::delivery {

struct Outcome {
  bool copied = false;
  bool pasted = false;
  std::string message;
};

// How the rest of the application answers whether the paste is still wanted.
struct Hooks {
  std::function<bool()> wanted;             // the dictation may still be inserted
  std::function<bool()> superseded;         // a newer dictation was started since
  std::function<bool()> extended_wait;      // the user is recording again: a long wait for keys is fine
  std::function<void()> prompt_release;     // ask the user to release the shortcut keys
  std::function<bool()> replacement_valid;  // for a replacement, the selection is still in place
  std::function<void(std::string_view)> stage;
};

// The system facilities the procedure uses.
struct Desktop {
  platform::clipboard::Clipboard& clipboard;
  platform::frontmost::Frontmost& frontmost;
  platform::paste::Paste& keys;
  base::Clock& clock;
  std::int32_t self_pid;
  // The target's focused field hides its text (a password field); none where it cannot be known.
  std::function<bool(const Target&)> secure_field = nullptr;
};

inline constexpr std::string_view kDiscardedBeforeInsert = "The dictation was discarded before its text was inserted.";
inline constexpr std::string_view kCopyFailed =
    "Clipboard copy failed or changed during copy. The transcript is saved in history.";
// The X server sends no synthetic keystrokes without its XTest extension: nothing the user can
// grant from here.
inline constexpr std::string_view kNoPostAccess =
    "Copied to clipboard. The X server offers no XTest keyboard, so automatic paste is unavailable; paste "
    "manually.";
inline constexpr std::string_view kSecureInput = "Copied to clipboard. Secure input is active, so automatic paste was skipped.";
inline constexpr std::string_view kNoTarget =
    "Copied to clipboard. Start with the global shortcut in another app for automatic paste.";
inline constexpr std::string_view kNotWanted =
    "Copied to clipboard. The dictation was discarded or Pellwick Ziduvid is quitting, so it was not pasted.";
inline constexpr std::string_view kSecureInputManual =
    "Copied to clipboard. Secure input is active, so automatic paste was skipped. Paste manually where appropriate.";
inline constexpr std::string_view kTargetClosed =
    "Copied to clipboard. The application you dictated into has closed, so automatic paste was skipped.";
inline constexpr std::string_view kClipboardChanged =
    "Clipboard changed after transcription. Automatic paste was skipped; your transcript is saved in history.";
inline constexpr std::string_view kKeysHeld = "Copied to clipboard. Release shortcut keys and paste manually.";
inline constexpr std::string_view kSelectionChanged =
    "Copied to clipboard. The selected text or focus changed, so replacement was skipped.";
inline constexpr std::string_view kSuperseded =
    "Copied to clipboard. A newer dictation started in another app, so automatic paste was skipped.";
inline constexpr std::string_view kFocusRefused =
    "Copied to clipboard. The window manager would not return focus to the target application; paste manually.";
inline constexpr std::string_view kFocusChanged =
    "Copied to clipboard. Application focus changed, so automatic paste was skipped.";
inline constexpr std::string_view kSecureField =
    "Copied to clipboard. The focused field is secure, so automatic paste was skipped.";
inline constexpr std::string_view kChangedBeforePaste =
    "Copied to clipboard. Input, clipboard or focus changed before paste; paste manually.";
inline constexpr std::string_view kPasteSent = "Copied; paste sent to the active application.";
inline constexpr std::string_view kPasteNotSent =
    "Copied to clipboard. Automatic paste could not be sent; paste manually.";

// What a sent paste leaves to do once its outcome is known: give the user's clipboard back after the
// target has read the text, which takes up to two seconds. It holds the paste lock until it has run
// or is dropped, so the next delivery still waits for it; whoever reports the outcome need not.
// It holds copies of the hooks and the desktop's facilities by reference: those must outlive it.
using Restore = std::move_only_function<void()>;

// An Outcome (always copied) or, when nothing was put on the clipboard, an error sentence. Without
// `restore` the clipboard is given back before this returns; with it, what is left is handed over
// there (empty when nothing is).
std::expected<Outcome, std::string> deliver(const Desktop& desktop, std::optional<Target> target, std::string_view text,
                                            bool preserve, bool is_private, const Hooks& hooks,
                                            Restore* restore = nullptr);

}  // namespace shell::delivery
