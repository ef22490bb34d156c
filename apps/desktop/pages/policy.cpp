#include "apps/desktop/pages/policy.h"

namespace context {

std::string content_security_policy(std::span<const std::string_view> script_hash_sources) {
  std::string policy = "default-src 'self'; script-src 'self'";
  for (std::string_view source : script_hash_sources) {
    policy += ' ';
    policy += source;
  }
  policy +=
      "; style-src 'self' 'unsafe-inline'"
      "; img-src 'self' data:"
      "; font-src 'self'"
      "; media-src 'self' blob:"
      // Native calls go through the web view's script-message handlers, which no directive governs;
      // the shell has no HTTP form of its IPC endpoint, so no loopback host is opened to the pages.
      "; connect-src 'self' ipc:"
      "; object-src 'none'"
      // The floating-panel settings show the panel page in a frame of the main page; frames of the
      // app's own origin are allowed, and no other site may frame a page of the app.
      "; frame-src 'self'"
      "; frame-ancestors 'self'"
      "; base-uri 'none'"
      "; form-action 'none'";
  return policy;
}

}  // namespace context
