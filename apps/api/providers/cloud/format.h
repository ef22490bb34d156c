// The audio containers each cloud adapter accepts: the declared media type of a recording mapped
// to what is sent (media type and file-name extension), and the magic-byte test that the saved
// bytes really are that container. No I/O; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "apps/api/transcription/error.h"
#include "apps/api/transcription/request.h"

namespace providers::cloud {

struct AudioFormat {
  std::string_view mime;       // sent to the service
  std::string_view extension;  // of the uploaded file name

  // The declared type is cut at its first ";", trimmed and lower-cased (ASCII). An empty or
  // unlisted type, or one listed for Gemini only on another adapter, is the unsupported-format error.
  static transcription::Result<AudioFormat> parse(transcription::ProviderId provider, std::string_view declared);
  // Do the first bytes of a file (up to 12) look like this container?
  bool matches(std::span<const std::uint8_t> head) const;

  friend bool operator==(const AudioFormat&, const AudioFormat&) = default;
};

}  // namespace providers::cloud
