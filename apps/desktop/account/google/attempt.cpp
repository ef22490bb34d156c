/*
 * Starts one browser sign-in and judges the callback that ends it. begin fills an Attempt with
 * fresh random values and a deadline, and builds the authorization URL from them. When the browser
 * returns, consume checks the request against that same Attempt and yields the code or an error
 * kind. A callback that passes marks the attempt used, while a malformed or foreign one leaves it
 * open for the real callback. page wraps a short message as the raw HTTP reply for the tab.
 */
#include "apps/desktop/account/google/attempt.h"

#include <array>
#include <optional>

#include <fmt/format.h>

#include "apps/desktop/account/google/form.h"
#include "base/http/url.h"
#include "base/sha256.h"
#include "base/uuid.h"

namespace account::google {

std::string random_value() {
  std::array<std::uint8_t, 32> bytes{};
  const auto a = base::Uuid::v4();
  const auto b = base::Uuid::v4();
  std::copy(a.bytes.begin(), a.bytes.end(), bytes.begin());
  // The second UUID fills bytes 16 to 31. 32 bytes are 256 bits, and at 6 bits a character that
  // makes 43 characters without padding.
  std::copy(b.bytes.begin(), b.bytes.end(), bytes.begin() + 16);
  return base64url_encode(bytes);
}

// Hashes the verifier's text as it stands, not the bytes it encodes, because S256 is defined over
// the ASCII characters.
std::string challenge(std::string_view verifier) {
  base::Sha256 hash;
  hash.update(verifier);
  const auto digest = hash.finish();
  return base64url_encode(digest);
}

Begun begin(std::string_view authorization_base, std::string_view client_id, std::uint16_t port,
            const base::Clock& clock) {
  Attempt a;
  a.redirect_uri = fmt::format("http://127.0.0.1:{}/callback", port);
  a.state = random_value();
  a.verifier = random_value();
  a.nonce = random_value();
  a.deadline = clock.now() + kAttemptWindow;
  // The URL carries the challenge but not the verifier, which stays in the Attempt until the code
  // exchange sends it. state comes back in the callback, and nonce comes back inside the ID token.
  std::string url = std::string(authorization_base) + "/o/oauth2/v2/auth?" +
                    form_encode({{"client_id", std::string(client_id)},
                                 {"redirect_uri", a.redirect_uri},
                                 {"response_type", "code"},
                                 {"scope", "openid email profile"},
                                 {"state", a.state},
                                 {"nonce", a.nonce},
                                 {"prompt", "select_account"},
                                 {"code_challenge_method", "S256"},
                                 {"code_challenge", challenge(a.verifier)}});
  return Begun{std::move(a), std::move(url)};
}

namespace {

// Compares without an early exit, so the time taken does not tell where the texts differ.
bool same_secret(std::string_view a, std::string_view b) {
  // Unequal lengths do return early.
  if (a.size() != b.size()) return false;
  unsigned char acc = 0;
  for (std::size_t i = 0; i < a.size(); ++i) acc |= static_cast<unsigned char>(a[i] ^ b[i]);
  return acc == 0;
}

}  // namespace

std::expected<std::string, ErrorKind> consume(Attempt& attempt, std::string_view target, std::string_view host,
                                              base::Clock::Instant now) {
  const auto invalid = std::unexpected(ErrorKind::invalid_response);
  // A used attempt is reported as timed_out, the same as a late one. The deadline itself is
  // already too late: started at second 0, an attempt is refused from second 180 on.
  if (attempt.used || now >= attempt.deadline) return std::unexpected(ErrorKind::timed_out);
  const auto redirect = base::http::parse_url(attempt.redirect_uri);
  if (!redirect) return invalid;
  const std::string expected_host = redirect->host + ":" + redirect->port;
  // A bare trailing "#" is a fragment the URL parser does not report, so any "#" refuses the target.
  if (target.empty() || target[0] != '/' || target.starts_with("//") || target.size() > 8192 ||
      target.find('#') != std::string_view::npos || host != expected_host)
    return invalid;
  // The target is an origin-form path: joined to the redirect origin it must name /callback there.
  const auto url = base::http::parse_url("http://" + expected_host + std::string(target));
  if (!url || url->scheme != redirect->scheme || url->host != redirect->host || url->port != redirect->port ||
      url->path != redirect->path || url->fragment)
    return invalid;
  // Optionals keep a key that is absent apart from one that is present but empty, which the
  // duplicate check below relies on.
  std::optional<std::string> code, state, error;
  for (auto& [key, value] : form_decode(url->query.value_or(""))) {
    std::optional<std::string>* slot = key == "code" ? &code : key == "state" ? &state : key == "error" ? &error : nullptr;
    if (!slot) continue;
    // A repeated key is refused even when both values agree, so there is no question of which one
    // counts. Unknown keys were skipped above and may repeat.
    if (slot->has_value()) return invalid;
    *slot = std::move(value);
  }
  // The state is checked before code or error is acted on, so a request that does not know it
  // cannot use up the attempt.
  if (!state || !same_secret(*state, attempt.state)) return invalid;
  // Empty values count as absent from here on: code=&error=access_denied is a cancellation, while
  // code=&error= falls through to the final refusal.
  if (code && code->empty()) code.reset();
  if (error && error->empty()) error.reset();
  if (error) {
    if (code) return invalid;
    attempt.used = true;
    return std::unexpected(*error == "access_denied" ? ErrorKind::cancelled : ErrorKind::provider_rejected);
  }
  if (code) {
    // Tested before used is set, so an oversized code leaves the attempt open.
    if (code->size() > 4096) return invalid;
    attempt.used = true;
    return *std::move(code);
  }
  return invalid;
}

std::string page(std::string_view status, std::string_view message) {
  // The script replaces the tab's address with /done, which takes the code and state out of the
  // address shown. It is inline, so the policy header below has to allow inline scripts.
  const std::string body = fmt::format(
      "<!doctype html><meta charset=utf-8><title>Pellwick Ziduvid</title><script>history.replaceState(null, "
      "\"\", \"/done\")</script><p>{}</p>",
      message);
  return fmt::format(
      "HTTP/1.1 {}\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: {}\r\nCache-Control: "
      "no-store\r\nReferrer-Policy: no-referrer\r\nContent-Security-Policy: default-src 'none'; script-src "
      "'unsafe-inline'; frame-ancestors 'none'\r\nConnection: close\r\n\r\n{}",
      status, body.size(), body);
}

std::string success_page() {
  return page("200 OK", "Sign-in received. You can close this tab and return to Pellwick Ziduvid.");
}

std::string refusal_page() {
  return page("400 Bad Request", "Sign-in was cancelled or this return was not valid. Return to Pellwick Ziduvid.");
}

}  // namespace account::google
