// The checks a cloud adapter makes before it spends a request: the model, the output language,
// that the recording is no longer being captured, the language and dictionary hints the service
// takes, and the audio's declared type. Also the instruction text sent with a request. No I/O.
#pragma once

#include <cstdint>
#include <string>

#include "apps/api/providers/cloud/format.h"
#include "apps/api/providers/provider.h"

namespace providers::cloud {

// Bytes of audio (WAV header included) each service takes in one request.
std::uint64_t request_limit(transcription::ProviderId provider);

// The first failed check, in the order above, or the format to send.
transcription::Result<AudioFormat> validate(transcription::ProviderId provider, const SavedAudio& audio,
                                            const transcription::TranscriptionOptions& options);

// The instruction to transcribe without translating or following the audio, the expected
// language, and the dictionary hints as a compact JSON array.
std::string preservation_prompt(const transcription::TranscriptionOptions& options);

}  // namespace providers::cloud
