// Questions about speech in recognition audio (16 kHz mono PCM16) for window planning: where before
// a limit to cut, and whether any speech follows an offset. Each call runs its own fresh detector;
// CPU only, any thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "apps/api/local_stt/speech/detector.h"

namespace local_stt::speech {

// Whether the audio from `from` (at most pcm.size()) to the end holds no more speech.
bool trailing_quiet(std::string_view pcm, std::uint64_t from, const DetectorFactory& detectors);

struct Cut {
  bool found = false;
  std::uint64_t offset = 0;
  friend bool operator==(const Cut&, const Cut&) = default;
};
// The centre of the quietest 96 ms at or before `limit`, from 176 ms after the first speech and
// never before 2 s; {false, limit} when there is no such place.
Cut quietest(std::string_view pcm, std::uint64_t limit, const DetectorFactory& detectors);

}  // namespace local_stt::speech
