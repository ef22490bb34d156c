// The rollback record, State/update-release.json: the envelope of the last release that an update
// check authenticated and validated, kept byte for byte so every later check, download and install
// can refuse an older, earlier-issued or altered release. Blocks on disk I/O; any thread, though
// only the update operations, one at a time, touch the record.
#pragma once

#include <filesystem>
#include <optional>

#include "apps/desktop/updates/security/envelope.h"
#include "apps/desktop/updates/security/manifest.h"
#include "apps/desktop/updates/security/sentences.h"

namespace update_security {

// The largest record read.
inline constexpr std::size_t kMaxRecordBytes = 65'536;

// The record's manifest, authenticated with `trust_key` (its validity window must be well formed
// but is not held to the clock); nothing when there is no record.
Result<std::optional<Manifest>> previous(const std::filesystem::path& record, std::string_view trust_key);

// Replaces the record with `envelope` as compact JSON, atomically: a failure leaves the old record.
Result<void> remember(const std::filesystem::path& record, const Envelope& envelope);

}  // namespace update_security
