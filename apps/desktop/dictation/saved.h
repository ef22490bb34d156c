// A native recording as the saved audio that speech providers and the API's recording store take:
// its API metadata (the native record less its chunk and format fields), its audio.wav and its
// 16 kHz mono prepared copy when one exists. Blocks on the recorder and the disk; any thread that
// may block.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "apps/api/providers/provider.h"
#include "apps/desktop/capture/service.h"
#include "apps/desktop/storage/store.h"

namespace shell::transcription {

inline constexpr std::string_view kRecordingNotFound = "Recording not found.";
inline constexpr std::string_view kStillCapturing = "Stop recording before transcription.";
inline constexpr std::string_view kPreviewNotReady = "Prepared preview is not available yet.";
inline constexpr std::string_view kInvalidMetadata = "Invalid recording metadata.";

// `preview` reads the recording in progress (its committed part and prepared copy so far);
// otherwise the recording must have ended.
std::expected<providers::SavedAudio, std::string> saved(const capture::Capture& recorder, const storage::Store& store,
                                                        const base::Uuid& id, bool preview);

}  // namespace shell::transcription
