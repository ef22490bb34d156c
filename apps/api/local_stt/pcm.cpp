/*
 * Turns a saved WAV into recognition PCM: checks the 12-byte head, loads the rest under a limit,
 * parses it, resamples in chunks and writes little-endian bytes. An empty optional leaves the file
 * to the converter, while an error ends the attempt. The head test precedes the bulk read, so a
 * foreign format is turned away after 12 bytes. The limit applies to the file and again to the
 * result.
 */
#include "apps/api/local_stt/pcm.h"

#include <array>
#include <vector>

#include "apps/api/local_stt/conversion/conversion.h"
#include "base/fs/file.h"
#include "dictation-audio/resampler.h"
#include "dictation-audio/wav.h"

namespace local_stt::pcm {
namespace {

transcription::ApiError unreadable() {
  return transcription::failure(transcription::ErrorCode::audio_not_saved, "Cannot read saved PCM audio.",
                                transcription::Retry::yes);
}

constexpr std::size_t kChunkFrames = 4'096;  // 8,192 bytes of each channel per push

}  // namespace

transcription::Result<std::optional<std::string>> convert(const std::filesystem::path& path,
                                                          std::uint64_t max_audio_bytes) {
  auto file = base::fs::File::open_for_read(path);
  if (!file) return std::unexpected(unreadable());
  std::vector<std::uint8_t> bytes(12);
  if (!file->read_at(bytes, 0)) return std::nullopt;
  const std::string_view head(reinterpret_cast<const char*>(bytes.data()), 12);
  if ((head.substr(0, 4) != "RIFF" && head.substr(0, 4) != "RF64") || head.substr(8, 4) != "WAVE") return std::nullopt;

  // Never more than one byte past the limit is held, whatever the file's size.
  const std::uint64_t wanted = max_audio_bytes + 1;
  std::array<char, 65'536> piece;
  std::uint64_t offset = 12;
  std::uint64_t more = 0;
  if (!file->seek(offset)) return std::unexpected(unreadable());
  while (more < wanted) {
    const auto n = file->read(std::span(piece.data(), static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), wanted - more))));
    if (!n) return std::unexpected(unreadable());
    if (*n == 0) break;
    bytes.insert(bytes.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(*n));
    more += *n;
  }
  // Counts the 12 head bytes too: with a limit of 1,000, a file of 1,000 bytes passes and one of
  // 1,001 fails.
  if (bytes.size() > max_audio_bytes) return std::unexpected(conversion::too_large());

  const auto wav = dictation_audio::wav_pcm16(bytes);
  if (!wav) return std::nullopt;  // the converter may still read it
  auto resampler = dictation_audio::Resampler::create(wav->rate, wav->channels);
  if (!resampler) return std::unexpected(unreadable());

  // Going from 8 kHz mono to 16 kHz doubles the samples, so a file within the limit can still
  // exceed it here.
  const std::size_t max_samples = max_audio_bytes / 2;
  // A multiple of the frame size, so each chunk starts on the first channel; stereo takes 16,384
  // bytes at a time.
  const std::size_t chunk = kChunkFrames * 2 * wav->channels;
  // Drops an odd last byte; as chunk is even, each slice then holds whole samples.
  const auto data = wav->data.first(wav->data.size() & ~std::size_t{1});
  std::vector<std::int16_t> samples;
  std::vector<std::int16_t> out;
  for (std::size_t at = 0; at < data.size(); at += chunk) {
    const auto slice = data.subspan(at, std::min(chunk, data.size() - at));
    samples.resize(slice.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
      samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(slice[2 * i] | (slice[2 * i + 1] << 8)));
    if (!resampler->push(samples, out)) return std::unexpected(unreadable());
    if (out.size() > max_samples) return std::unexpected(conversion::too_large());
  }
  if (!resampler->finish(out)) return std::unexpected(unreadable());
  // Finishing can still add samples, so the test after the last push is not enough.
  if (out.size() > max_samples) return std::unexpected(conversion::too_large());

  std::string pcm;
  pcm.resize(out.size() * 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto s = static_cast<std::uint16_t>(out[i]);
    pcm[2 * i] = static_cast<char>(s & 0xff);
    pcm[2 * i + 1] = static_cast<char>(s >> 8);
  }
  return pcm;
}

}  // namespace local_stt::pcm
