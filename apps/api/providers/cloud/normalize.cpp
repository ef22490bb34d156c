/*
 * Turns a saved WAV into a temporary PCM file piece by piece: `convert` checks the layout, reads,
 * resamples and hands the output to `write_pcm`, then passes the file to a Normalized that deletes
 * it at its end. Until that hand-over a guard is responsible for the deletion instead. `normalize`
 * drops the difference between a refused input and a failure, and `remove_stale` finds by name
 * what a crash left behind.
 */
#include "apps/api/providers/cloud/normalize.h"

#include <fcntl.h>

#include <vector>

#include "base/fs/entry.h"
#include "base/fs/folder.h"
#include "base/log/log.h"
#include "base/result.h"
#include "base/uuid.h"
#include "dictation-audio/resampler.h"
#include "dictation-audio/wav.h"

namespace providers::cloud::normalize {

// An empty path marks a moved-from object, which no longer owns a file.
Normalized::~Normalized() {
  if (!temporary_.empty()) (void)base::fs::remove_file(temporary_);
}

// The source's path is emptied explicitly, because a moved path need not become empty and the
// source's destructor would then delete the file this object now owns.
Normalized::Normalized(Normalized&& other) noexcept
    : audio_(std::move(other.audio_)), temporary_(std::exchange(other.temporary_, {})) {}

std::expected<void, std::string> write_pcm(base::fs::File& file, std::span<const std::int16_t> samples,
                                           std::uint64_t& written) {
  constexpr std::size_t kPiece = 24'576;
  std::vector<std::uint8_t> bytes;
  // The limit is checked per piece, so earlier pieces stay in the file and in `written` when a
  // later one is refused. 30,000 samples go out as 24,576 and then 5,424.
  for (std::size_t at = 0; at < samples.size(); at += kPiece) {
    auto piece = samples.subspan(at, std::min(kPiece, samples.size() - at));
    if (written + piece.size() * 2 > kMaxBytes) return std::unexpected(std::string("Normalized PCM exceeds supported size."));
    bytes.resize(piece.size() * 2);
    for (std::size_t i = 0; i < piece.size(); ++i) {
      // The unsigned form makes the shift bring in zeros: -2 becomes 0xFFFE and is written as FE
      // FF.
      const auto v = static_cast<std::uint16_t>(piece[i]);
      bytes[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
      bytes[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    if (auto w = file.write_all(bytes); !w) return std::unexpected(w.error().describe());
    written += bytes.size();
  }
  return {};
}

namespace {

// Deletes the temporary on every path out of the conversion but success.
struct RemoveUnlessKept {
  std::filesystem::path path;
  bool keep = false;
  ~RemoveUnlessKept() {
    if (!keep) (void)base::fs::remove_file(path);
  }
};

}  // namespace

std::expected<std::optional<Normalized>, std::string> convert(const SavedAudio& audio, std::stop_token stop) {
  auto source = base::fs::File::open_for_read(audio.path);
  if (!source) return std::unexpected(source.error().describe());
  auto size = source->size();
  if (!size) return std::unexpected(size.error().describe());
  // This check and the two below run before the temporary is created, so an unsuitable input gives
  // an empty optional and leaves nothing to delete.
  if (*size > kMaxBytes || *size != audio.metadata.byte_length || *size < 20) return std::optional<Normalized>();

  auto layout = dictation_audio::wav_pcm16_layout(*size, [&](std::uint64_t offset, std::span<std::uint8_t> out) {
    return source->read_at(out, offset).has_value();
  });
  if (!layout) return std::optional<Normalized>();
  auto resampler = dictation_audio::Resampler::create(layout->rate, layout->channels);
  if (!resampler) return std::optional<Normalized>();

  // `stale_name` recognises exactly this form. Change both together, or leftovers of a crash stay
  // on disk.
  const auto temporary = audio.path.parent_path() / (".cloud-" + base::Uuid::v4().to_string() + ".pcm");
  auto target = base::fs::File::open(temporary, O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (!target) return std::unexpected(target.error().describe());
  // Armed only after the exclusive create succeeded, so a file that already had this name is not
  // deleted.
  RemoveUnlessKept guard{temporary};

  // A multiple of the frame size, so a full piece never splits a frame: stereo gives 16,384 bytes,
  // which are 4,096 frames of 4 bytes.
  const std::size_t piece_bytes = std::size_t{layout->channels} * 8192;
  std::vector<std::uint8_t> piece;
  std::vector<std::int16_t> samples;
  std::vector<std::int16_t> out;
  std::uint64_t written = 0;
  for (std::uint64_t at = 0; at < layout->data_size; at += piece_bytes) {
    if (stop.stop_requested()) return std::unexpected(std::string("conversion abandoned"));
    piece.resize(static_cast<std::size_t>(std::min<std::uint64_t>(piece_bytes, layout->data_size - at)));
    if (auto r = source->read_at(piece, layout->data_offset + at); !r) return std::unexpected(r.error().describe());
    samples.resize(piece.size() / 2);
    // Low byte first: FE FF gives 0xFFFE, which is the sample -2.
    for (std::size_t i = 0; i < samples.size(); ++i)
      samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(piece[2 * i] | piece[2 * i + 1] << 8));
    out.clear();
    if (auto pushed = resampler->push(samples, out); !pushed) return std::unexpected(std::string(pushed.error()));
    TRY(write_pcm(*target, out, written));
  }
  // Cleared first, so that what the last push gave is not written twice.
  out.clear();
  if (auto finished = resampler->finish(out); !finished) return std::unexpected(std::string(finished.error()));
  TRY(write_pcm(*target, out, written));
  // Closed before the hand-over, so that an error reported only at close still fails the
  // conversion and the guard removes the file.
  if (auto closed = target->close(); !closed) return std::unexpected(closed.error().describe());

  SavedAudio converted = audio;
  converted.prepared = std::make_pair(temporary, written);
  // Set after the last step that can return an error; from here the Normalized has to delete the
  // file.
  guard.keep = true;
  return std::optional<Normalized>(Normalized(std::move(converted), temporary));
}

// A requested stop also gives no copy, so a caller that must tell it from an unsuitable file has
// to look at `stop` or call `convert`.
std::optional<Normalized> normalize(const SavedAudio& audio, std::stop_token stop) {
  auto converted = convert(audio, stop);
  if (!converted) return std::nullopt;
  return std::move(*converted);
}

namespace {

bool stale_name(std::string_view name) {
  constexpr std::string_view prefix = ".cloud-", suffix = ".pcm";
  // The exact length of 7 + 36 + 4 = 47 characters comes first, so the 36 taken below lie just
  // between prefix and suffix.
  if (name.size() != prefix.size() + 36 + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
    return false;
  return base::Uuid::parse(name.substr(prefix.size(), 36)).has_value();
}

}  // namespace

std::expected<std::uint64_t, std::string> remove_stale(const std::filesystem::path& recordings_dir) {
  auto folders = base::fs::list_dir(recordings_dir);
  if (!folders) {
    if (folders.error().code == ENOENT) return 0;
    return std::unexpected(folders.error().describe());
  }
  std::uint64_t removed = 0;
  for (const auto& folder : *folders) {
    // A file system may not report entry types, so an unknown one is tried as a folder and the
    // listing decides.
    if (folder.type != base::fs::EntryType::directory && folder.type != base::fs::EntryType::unknown) continue;
    auto entries = base::fs::list_dir(recordings_dir / folder.name);
    if (!entries) continue;  // not a folder after all, or gone
    for (const auto& entry : *entries) {
      if (!stale_name(entry.name)) continue;
      // The first failed deletion ends the sweep: files removed before it stay removed, but their
      // number is not returned.
      if (auto r = base::fs::remove_file(recordings_dir / folder.name / entry.name); !r)
        return std::unexpected(r.error().describe());
      ++removed;
    }
  }
  return removed;
}

}  // namespace providers::cloud::normalize
