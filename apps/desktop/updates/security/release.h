// One platform's release read from the update feed: its signed envelope authenticated, the feed's
// own fields held to the manifest, and its artifact address approved and tied to the manifest's
// version, digest and file name. Checking it against the installation is the caller's next step
// (Manifest::validate). No I/O; any thread.
#pragma once

#include <string_view>

#include "apps/desktop/updates/security/address.h"
#include "apps/desktop/updates/security/envelope.h"
#include "apps/desktop/updates/security/manifest.h"
#include "apps/desktop/updates/security/sentences.h"
#include "base/json/document.h"

namespace update_security {

// The only application identifier a feed release may name.
inline constexpr std::string_view kAppId = "com.pellwick.dictate";

struct Release {
  Envelope envelope;  // exactly as the feed served it
  Manifest manifest;
  Address url;
};

Result<Release> release_from_feed(const base::json::Value& feed, std::string_view platform, std::string_view trust_key);

}  // namespace update_security
