// The sentences of the update trust layer. Every failure reaches the user as one complete English
// sentence that the update commands pass on unchanged; there are no error codes.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace update_security {

template <class T>
using Result = std::expected<T, std::string>;

// The authentication sentence: one text for every defect of a signature, the key, a manifest's
// form or an address's syntax, so a forger learns nothing from which check refused.
std::string invalid();

inline constexpr std::string_view kWrongPlatformOrRollback =
    "The update has the wrong platform or would roll Pellwick Ziduvid back.";
inline constexpr std::string_view kExpired =
    "Update metadata has expired or the system clock is incorrect. Check again; dictation remains available.";
inline constexpr std::string_view kReplayed = "The update feed replayed or replaced a previously verified release.";
inline constexpr std::string_view kArtifactMismatch = "The downloaded artifact does not match its signed release metadata.";
inline constexpr std::string_view kNotApproved = "The update destination is not an approved Pellwick Ziduvid HTTPS address.";
inline constexpr std::string_view kNoAutomaticUpdates =
    "Automatic updates are not available for this operating system or processor.";
inline constexpr std::string_view kMalformedFeed = "The update server returned malformed release metadata. Try again later.";
inline constexpr std::string_view kUnsignedChannel =
    "This channel needs signed Pellwick Ziduvid release metadata. Check later or use a verified manual release.";
inline constexpr std::string_view kRecordUnreadable = "Could not read the update rollback record.";
inline constexpr std::string_view kRecordUnsaved = "Could not save the update rollback record.";
inline constexpr std::string_view kMissingTrustKey = "Missing updater trust key.";
inline constexpr std::string_view kMissingEndpoint = "Missing update endpoint.";

// "This update feed has no release for <platform name>. ..."
std::string no_release_for(std::string_view platform_name);

}  // namespace update_security
