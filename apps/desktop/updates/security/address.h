// Update addresses: every feed and artifact address must be HTTPS on the configured update host,
// on the default port, without credentials, query or fragment, under the product path "/quillo/".
// Addresses are read by libcurl's own URL parser, the one that later fetches them, so what is
// checked here is what gets requested. No I/O; any thread.
#pragma once

#include <string>
#include <string_view>

#include "apps/desktop/updates/security/sentences.h"

namespace update_security {

struct Address {
  std::string text;  // the address as the parser normalised it
  std::string path;  // its path, dot segments resolved
};

// `address` as an approved update address: the authentication sentence for text that is no URL,
// the approved-address sentence for a URL that breaks a rule.
Result<Address> allowed_url(std::string_view address);

// The channel address of `platform`: every "{{platform}}" in `channel_template` replaced by the
// key, then allowed_url. Only "darwin-aarch64", "windows-x86_64" and "linux-x86_64" have channels.
Result<Address> channel_url(std::string_view channel_template, std::string_view platform);

}  // namespace update_security
