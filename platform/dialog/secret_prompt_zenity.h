// The secret prompt on Linux: zenity's password dialog in a child process, started by its absolute
// path with its arguments as a list (no shell, no PATH look-up). The answer comes back through a
// pipe from the child's standard output straight into a SecretBuffer; it is never on a command
// line. Exit status 0 is an answer; any other end (Cancel, the window closed, no display) is no
// answer. Holds no state; any thread but the main thread, concurrently.
#pragma once

#include <string>

#include "platform/dialog/secret_prompt.h"

namespace platform::dialog {

inline constexpr std::string_view kZenity = "/usr/bin/zenity";

class ZenitySecretPrompt final : public SecretPrompt {
 public:
  // `program` stands in for zenity in tests; it gets the same arguments.
  explicit ZenitySecretPrompt(std::string program = std::string(kZenity)) : program_(std::move(program)) {}

  std::expected<std::optional<SecretBuffer>, PromptFailure> ask(std::string_view title) override;

 private:
  std::string program_;
};

}  // namespace platform::dialog
