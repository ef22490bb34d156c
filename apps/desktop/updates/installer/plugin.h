// The updater plug-in's part of self-update, beside the signed manifest: the pending update it
// builds from the already fetched feed (no request of its own), its own minisign signature of the
// artifact, and the installer that puts a verified artifact in place. Its errors are texts the
// update commands show unchanged. No I/O but the installer's; any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/document.h"

namespace updater {

struct Update {
  std::string version;                 // the feed's version
  std::optional<std::string> notes;    // the feed's release notes
  std::string current_version;         // the running version it was compared with
  std::string signature;               // the platform entry's own artifact signature (Base64 of a minisign file)
};

// The update the feed offers `target`, or nothing when its version is not newer than `running`.
std::expected<std::optional<Update>, std::string> pending_update(const base::json::Value& feed, std::string_view target,
                                                                 std::string_view running);

// The artifact's own signature by `trust_key` (Base64 of a minisign public-key file) holds.
bool signature_holds(const Update& update, std::string_view bytes, std::string_view trust_key);

// Puts an artifact in place of the running installation. The caller restarts on success.
class Installer {
 public:
  virtual ~Installer() = default;
  // Blocks for the unpacking and checks; any thread, one call at a time.
  virtual std::expected<void, std::string> install(std::string_view artifact) = 0;
};

}  // namespace updater
