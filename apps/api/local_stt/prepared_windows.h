// Window planning over a recording's prepared copy (16 kHz mono PCM16): where the next window of at
// most 14 s ends, and whether the audio between two offsets of the copy holds no more speech. Each
// call runs its own fresh detector.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "apps/api/local_stt/range.h"
#include "apps/api/local_stt/speech/detector.h"
#include "base/fs/file.h"

namespace local_stt::prepared {

inline constexpr std::uint64_t kChunkLimit = 460'800;     // 14.4 s read at once
inline constexpr std::uint64_t kWindowLimit = 448'000;    // latest cut of a window: 14 s
inline constexpr std::uint64_t kLongChunk = 454'400;      // chunks this long are always cut
inline constexpr std::uint64_t kCommitMargin = 3'200;     // 100 ms must follow a committed window
inline constexpr std::uint64_t kQuietContext = 32'768;    // audio before an offset for the tail test

// One or two ranges: the first from 0 to the window's cut, the second (when present) from the cut
// to the end. Cuts after speech followed by a pause, else at a run of digital silence, else at the
// quietest place before 14 s in a chunk too long for one window. CPU only; any thread.
std::vector<Range> window_ranges(std::string_view pcm, const speech::DetectorFactory& detectors);

// Whether the copy holds no more speech from `from` to `to` (true when they are equal, false when
// from > to); any read failure answers false. Reads up to 32 KiB before `from`. Blocks on disk I/O.
bool quiet_after(const base::fs::File& file, std::uint64_t from, std::uint64_t to,
                 const speech::DetectorFactory& detectors);

}  // namespace local_stt::prepared
