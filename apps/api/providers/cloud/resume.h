// The checkpoint of a Gemini resumable upload, `audio.gemini-upload.json` beside the recording's
// audio: which upload session holds the bytes, the file it becomes and, once complete, the file's
// reduced record. Only this survives a restart, so an interrupted upload continues where the
// server stopped and a finished one is found again with one request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/json/codec.h"

namespace providers::cloud::resume {

struct Checkpoint {
  std::string binding;  // hex SHA-256 of the fingerprint, the base URL and "gemini-files-v1"
  std::string location;  // the session URL
  std::string name;      // "files/..."
  std::uint64_t expires_at_ms = 0;
  std::optional<base::json::Value> file;  // the reduced record once complete; written as null
};

// Wall-clock milliseconds since the Unix epoch, 0 before it.
std::uint64_t now(const base::Clock& clock);

}  // namespace providers::cloud::resume

template <>
struct base::json::Record<providers::cloud::resume::Checkpoint> {
  using T = providers::cloud::resume::Checkpoint;
  static constexpr std::string_view name = "Checkpoint";
  // Later versions may add keys; this one reads what it knows.
  static constexpr bool skip_unknown = true;
  static constexpr auto fields =
      std::make_tuple(field("binding", &T::binding), field("location", &T::location), field("name", &T::name),
                      field("expires_at_ms", &T::expires_at_ms), field("file", &T::file, kNullWhenAbsent));
};
