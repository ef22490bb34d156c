#pragma once
// The context reader: at the start of a dictation, what its text mode may see of the application
// the user dictates into (the application's names, the selected text of its focused element, the
// clipboard's text), as the mode's kind and context policy allow. For Command-mode dictations it
// also retains the selection it read, so that delivery can check, just before replacing it, that
// exactly that text is still selected in the same element of the same application.
//
// Every read of other applications and of the clipboard runs on the reader's one worker thread;
// callers send it requests through a bounded channel (8 waiting at most) and wait for each answer
// with a time-out, so an application that does not answer cannot hold a command for long. Every
// method but forget_later blocks; any thread. Failures are sentences for the user.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "apps/api/cleanup/modes/records.h"
#include "apps/desktop/dictation/context/target.h"

namespace shell::context {

// What a mode sees of the application at the start; a field its policy does not ask for is empty.
struct ContextSnapshot {
  std::string application;  // "<name> (<identifier>)"
  std::string selected_text;
  std::string clipboard;
  friend bool operator==(const ContextSnapshot&, const ContextSnapshot&) = default;
};

inline constexpr std::string_view kCaptureBusy = "Context capture is busy.";
inline constexpr std::string_view kCaptureTimedOut = "Application context timed out. Try again or use Regular mode.";
inline constexpr std::string_view kClipboardTooLarge = "Clipboard context is too large.";
inline constexpr std::string_view kClipboardChanged = "Clipboard changed during context capture. Try again.";
inline constexpr std::string_view kNoTarget =
    "Start this context-enabled mode with its global shortcut in the target application.";
inline constexpr std::string_view kFocusChangedBefore =
    "Application focus changed before recording. Start again in the target application.";
inline constexpr std::string_view kApplicationUnavailable = "Application context is unavailable.";
inline constexpr std::string_view kFocusChangedDuring = "Application focus or permission changed during context capture.";
inline constexpr std::string_view kCommandNeedsSelection =
    "Command mode needs accessible selected text in the target app. Select text and start with the global shortcut.";
inline constexpr std::string_view kSecureTextField = "Selected text is unavailable in a secure text field.";
inline constexpr std::string_view kInvalidText = "The application returned invalid text context.";
inline constexpr std::string_view kPassageTooLarge = "Select a smaller passage (maximum 64 KiB).";
inline constexpr std::string_view kCleanupBusy = "Context cleanup is busy. Try again.";
inline constexpr std::string_view kCleanupTimedOut = "Context cleanup timed out. Try again.";

class ContextReader {
 public:
  virtual ~ContextReader() = default;

  // The context the profile asks for, read now from `target` (the application frontmost when the
  // dictation was dispatched). Regular modes, and Super modes that ask for nothing, get an empty
  // snapshot without a request. Blocks up to 5 s.
  virtual std::expected<ContextSnapshot, std::string> capture(std::string_view recording_id,
                                                              const cleanup::modes::ModeProfile& profile,
                                                              std::optional<Target> target) = 0;
  // The selection retained for this recording is still exactly what is selected in the same
  // element of the same, frontmost application. False when it cannot be told within 3 s.
  virtual bool valid(std::string_view recording_id) = 0;
  // Drops the retained selection: any (no id) or that recording's. Blocks up to 5 s.
  virtual std::expected<void, std::string> forget(std::optional<std::string> recording_id) = 0;
  // The same request, not waited for; dropped silently when the reader is busy. Never blocks.
  virtual void forget_later(std::optional<std::string> recording_id) = 0;
};

}  // namespace shell::context
