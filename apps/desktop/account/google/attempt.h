// One browser sign-in attempt's own values and checks: the random state, PKCE verifier and nonce,
// the loopback redirect address, the authorization address the browser opens, the check of a
// callback request and the small reply page. Pure apart from the random values and the clock; the
// attempt task alone touches its Attempt.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "apps/desktop/account/types.h"
#include "base/clock.h"

namespace account::google {

inline constexpr auto kAttemptWindow = std::chrono::seconds(180);

struct Attempt {
  std::string state;     // 43 base64url characters
  std::string verifier;  // 43 base64url characters
  std::string nonce;     // 43 base64url characters
  std::string redirect_uri;  // "http://127.0.0.1:<port>/callback"
  base::Clock::Instant deadline;
  bool used = false;       // a callback with a valid state and a code or an error was taken
  bool exchanged = false;  // the code exchange has started
};

struct Begun {
  Attempt attempt;
  std::string url;  // the authorization address for the browser
};

// `authorization_base` is the endpoint base of the authorization page.
Begun begin(std::string_view authorization_base, std::string_view client_id, std::uint16_t port,
            const base::Clock& clock);

// A fresh random value: 32 bytes (two random version-4 UUIDs) as 43 unpadded base64url characters.
std::string random_value();
// The S256 challenge of a verifier.
std::string challenge(std::string_view verifier);

// Checks one GET callback: the code, or why it is refused. Sets `used` only for a valid state with a
// code or an error.
std::expected<std::string, ErrorKind> consume(Attempt& attempt, std::string_view target, std::string_view host,
                                              base::Clock::Instant now);

// The complete HTTP/1.1 answer with a small HTML page carrying `message`.
std::string page(std::string_view status, std::string_view message);
std::string success_page();
std::string refusal_page();

}  // namespace account::google
