// The audio preparation of a cloud transcription, between validation and the request: the saved
// file must match its manifest; a WAV without prepared copy is converted; the silence-trimmed PCM
// copy behind a WAV header is sent when usable, else the saved file after a magic-byte check; the
// total must fit the service's limit. Blocking file I/O; any thread.
#pragma once

#include <stop_token>

#include "apps/api/providers/cloud/cloud_provider.h"
#include "apps/api/providers/cloud/format.h"
#include "apps/api/providers/cloud/upload.h"

namespace providers::cloud {

struct Prepared {
  upload::Upload upload;
  AudioFormat format;
  bool prepared_copy = false;
};

transcription::Result<Prepared> prepare(transcription::ProviderId provider, const SavedAudio& audio,
                                        AudioFormat declared, const Hooks& hooks, std::stop_token stop);

}  // namespace providers::cloud
