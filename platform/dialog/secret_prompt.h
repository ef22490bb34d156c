// A system dialog that asks the user for a secret in a hidden text field, so that the secret never
// passes through a web page, a command line or a log. Implementations: secret_prompt_zenity
// (Linux, the zenity program) and secret_prompt_fake (scripted answers for tests). The application
// picks one at start. ask() blocks until the user closes the dialog, with no time limit: call it
// on a worker thread, never on the main thread. Any thread, concurrently (each call is its own
// dialog).
#pragma once

#include <expected>
#include <optional>
#include <string_view>

#include "platform/dialog/secret_buffer.h"

namespace platform::dialog {

enum class PromptFailure {
  unavailable,  // the dialog could not be shown at all
};

class SecretPrompt {
 public:
  virtual ~SecretPrompt() = default;

  // What the user typed, exactly as typed (a trailing newline included, if the dialog adds one),
  // or nothing when the user canceled or the dialog ended without an answer.
  virtual std::expected<std::optional<SecretBuffer>, PromptFailure> ask(std::string_view title) = 0;
};

// Answers longer than this are not kept (SecretBuffer::overflowed tells).
inline constexpr std::size_t kMaxAnswerBytes = 4096;

}  // namespace platform::dialog
