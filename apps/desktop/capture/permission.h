#pragma once
// The microphone permission gate, applied at every start and once a second
// while recording. Nothing is cached.

#include <expected>
#include <functional>
#include <string>

#include "platform/microphone.h"

namespace microphone_permission {

// Success for "authorized", else the sentence for the status (any value
// above 3 counts as unknown).
std::expected<void, std::string> require_authorized(int status);

// Reads the status, asks the user when it is not yet determined (blocking up
// to a minute), and runs `action` only when access is authorized.
template <class T>
std::expected<T, std::string> with_access(platform::Microphone& mic,
                                          const std::function<std::expected<T, std::string>()>& action);

// The status after asking the user, clamped to 4, or the sentence for an
// unanswered prompt.
std::expected<int, std::string> request(platform::Microphone& mic);

int clamp_status(int status);

template <class T>
std::expected<T, std::string> with_access(platform::Microphone& mic,
                                          const std::function<std::expected<T, std::string>()>& action) {
  int status = mic.permission();
  if (status == platform::not_determined) {
    auto answered = request(mic);
    if (!answered.has_value()) return std::unexpected(answered.error());
    status = *answered;
  }
  if (auto ok = require_authorized(clamp_status(status)); !ok.has_value()) return std::unexpected(ok.error());
  return action();
}

}  // namespace microphone_permission
