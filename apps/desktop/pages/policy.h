// The content-security policy of every embedded page. One policy for all three pages; only the
// script hash sources vary with the document. Pure; any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace context {

// The header value: the directives in a fixed order, each but the last ended by "; ", with
// `script_hash_sources` ("'sha256-...'") added to script-src after 'self'.
std::string content_security_policy(std::span<const std::string_view> script_hash_sources);

}  // namespace context
