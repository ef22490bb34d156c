// Splitting recognition audio (16 kHz mono PCM16) at pauses so each range can be recognised on its
// own, and wrapping PCM in a WAV file. Pure computations; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "apps/api/local_stt/range.h"

namespace local_stt::mixed {

// Ranges covering the whole input, for mixed-language input: cuts in the middle of pauses of at
// least 200 ms where the range lasts 2 s and 1 s follows, and forces a cut after 30 s.
std::vector<Range> ranges(std::string_view pcm);
// Ranges covering the whole input, for live preview: cuts 100 ms into a pause once it has lasted
// 300 ms when the range lasts 2 s, and forces a cut after 8 s.
std::vector<Range> live_ranges(std::string_view pcm);

// A 44-byte RIFF header (PCM, 1 channel, 16 kHz, 16 bits) followed by the bytes. The caller passes
// less than 4 GiB.
std::string wav(std::string_view pcm);

}  // namespace local_stt::mixed
