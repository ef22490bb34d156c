/*
 * Turns an error kind into its word by using the enumerator's value as index, so the table must
 * keep ErrorKind's order and length.
 */
#include "apps/desktop/account/link/account.h"

#include <array>

namespace shell::account {

std::string_view word(ErrorKind kind) {
  static constexpr std::array<std::string_view, 8> kWords = {
      "not_configured",   "cancelled",        "timed_out",       "offline",
      "provider_rejected", "invalid_response", "reauth_required", "unavailable"};
  return kWords[static_cast<std::size_t>(kind)];
}

}  // namespace shell::account
