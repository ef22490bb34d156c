/*
 * Turns a raw permission status into either success or the sentence shown to the user, and passes
 * on the answer to a permission prompt as a status in the same range.
 */
#include "apps/desktop/capture/permission.h"

#include <algorithm>

namespace microphone_permission {

// For example -1 becomes 0 and 9 becomes 4, which require_authorized leaves to its default branch
// as an unknown status.
int clamp_status(int status) { return std::clamp(status, 0, 4); }

std::expected<void, std::string> require_authorized(int status) {
  switch (clamp_status(status)) {
    case platform::not_determined:
      return std::unexpected(
          "Microphone access has not been granted. Allow the microphone permission request, then try recording "
          "again.");
    case platform::restricted:
      return std::unexpected(
          "Microphone access is restricted by the system. Ask your device administrator to allow microphone "
          "access, then quit and reopen the app and try recording again.");
    case platform::denied:
      return std::unexpected(
          "Microphone access is denied. Allow Pellwick Ziduvid to use the microphone in your desktop's privacy "
          "settings, then quit and reopen the app and try recording again.");
    case platform::authorized:
      return {};
    default:
      return std::unexpected(
          "Cannot verify the microphone permission. Quit and reopen Pellwick Ziduvid, check your desktop's privacy "
          "settings for the microphone, then try recording again.");
  }
}

// An error here means only that no answer came. A refusal is returned as an ordinary status, so
// the caller still has to put the result through require_authorized.
std::expected<int, std::string> request(platform::Microphone& mic) {
  auto answered = mic.request_permission();
  if (!answered.has_value()) {
    return std::unexpected(
        "Microphone permission request was not completed. Respond to the permission prompt, then try recording "
        "again.");
  }
  return clamp_status(*answered);
}

}  // namespace microphone_permission
