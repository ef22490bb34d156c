// The on-the-fly conversion of a WAV recording that has no prepared copy into a temporary 16 kHz
// mono 16-bit PCM file (`.cloud-<uuid>.pcm` beside the audio) through the shared resampler. It
// streams: one piece of channels x 8192 input bytes and its output at a time; input and output are
// limited to 256 MiB each. The copy lives as long as its Normalized; a copy left by a crash is
// removed by `remove_stale` when the pipeline opens. Blocking file I/O; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stop_token>
#include <string>

#include "apps/api/providers/provider.h"
#include "base/fs/file.h"

namespace providers::cloud::normalize {

inline constexpr std::uint64_t kMaxBytes = 268'435'456;

// A converted copy: `audio` is the recording with `prepared` naming the temporary file. Deleting
// the copy when it goes is best effort.
class Normalized {
 public:
  Normalized(SavedAudio audio, std::filesystem::path temporary) : audio_(std::move(audio)), temporary_(std::move(temporary)) {}
  ~Normalized();
  Normalized(Normalized&& other) noexcept;
  Normalized& operator=(Normalized&&) = delete;
  Normalized(const Normalized&) = delete;
  Normalized& operator=(const Normalized&) = delete;

  const SavedAudio& audio() const { return audio_; }
  const std::filesystem::path& temporary() const { return temporary_; }

 private:
  SavedAudio audio_;
  std::filesystem::path temporary_;
};

// Nothing when the audio is not a convertible 16-bit PCM WAV of at most 256 MiB whose size matches
// its manifest; an I/O error text when reading or writing failed (the temporary is then gone).
std::expected<std::optional<Normalized>, std::string> convert(const SavedAudio& audio, std::stop_token stop = {});
// `convert` with every failure read as "no copy".
std::optional<Normalized> normalize(const SavedAudio& audio, std::stop_token stop = {});

// Appends samples as 16-bit little-endian in writes of at most 24,576 samples, adding their bytes
// to `written`; refuses ("Normalized PCM exceeds supported size.") and writes nothing once the
// count would pass 256 MiB.
std::expected<void, std::string> write_pcm(base::fs::File& file, std::span<const std::int16_t> samples,
                                           std::uint64_t& written);

// Removes every `.cloud-<uuid>.pcm` in the recording folders below `recordings_dir`: only a
// crashed transcription leaves one. The number removed.
std::expected<std::uint64_t, std::string> remove_stale(const std::filesystem::path& recordings_dir);

}  // namespace providers::cloud::normalize
