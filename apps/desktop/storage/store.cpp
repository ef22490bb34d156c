/*
 * Keeps one folder per recording under a root, named by its UUID, and creates, reads, repairs and
 * lists them. Creation hands back a journal that has already committed an empty recording. Reads
 * start from recording.json; outside live mode, a record still marked capturing is rebuilt from
 * the size of its audio file. The methods keep no state between calls beyond the root and the
 * clock, so what they return comes from disk.
 */
#include "apps/desktop/storage/store.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

#include "apps/desktop/storage/atomic_json.h"
#include "apps/desktop/storage/wav_header.h"
#include "base/check.h"
#include "base/fs/file.h"
#include "base/fs/folder.h"
#include "base/fs/read.h"
#include "base/fs/status.h"

namespace storage {
namespace {

// Compared with the committed length, header included.
constexpr std::uint64_t kSnapshotLimit = 64 * 1024 * 1024;

std::unexpected<std::string> failed(const base::fs::Error& cause) { return std::unexpected(disk(cause)); }

}  // namespace

std::expected<Store, std::string> Store::open(const std::filesystem::path& root,
                                              std::shared_ptr<base::Clock> clock) {
  PZ_CHECK(clock != nullptr, "the recording store is given its clock");
  if (auto made = base::fs::make_private_dir(root); !made.has_value()) return failed(made.error());
  return Store(root, std::move(clock));
}

std::filesystem::path Store::path(const base::Uuid& id) const { return root_ / id.to_string(); }

std::expected<Journal, std::string> Store::create(const base::Uuid& id, std::string_view input_language,
                                                  std::uint32_t sample_rate, std::uint16_t channels) {
  if ((input_language != "mixed" && input_language != "en" && input_language != "he") ||
      sample_rate == 0 || channels == 0) {
    return std::unexpected("Invalid recording configuration.");
  }
  const auto folder = path(id);
  if (auto made = base::fs::create_dir(folder, 0777); !made.has_value()) return failed(made.error());
  // The new folder's entry must survive a power loss as well as its files.
  if (auto r = base::fs::sync_dir(root_); !r.has_value()) return failed(r.error());
  // O_EXCL turns an existing audio.wav into an error, so creating a recording can't overwrite
  // another one's audio.
  auto audio = base::fs::File::open(folder / "audio.wav", O_RDWR | O_CREAT | O_EXCL, 0666);
  if (!audio.has_value()) return failed(audio.error());

  Recording record;
  record.id = id;
  record.created_at_ms = clock_->unix_ms();
  record.input_language = std::string(input_language);
  record.sample_rate = sample_rate;
  record.channels = channels;

  std::optional<PreparedJournal> prepared;
  // A format the resampler refuses leaves the journal without a copy, and creation still succeeds.
  if (auto resampler = dictation_audio::Resampler::create(sample_rate, channels); resampler.has_value()) {
    // Without a prepared copy transcription converts audio.wav later; no error.
    if (auto pcm = base::fs::File::open(folder / "prepared.pcm", O_WRONLY | O_CREAT | O_EXCL, 0666);
        pcm.has_value()) {
      prepared.emplace(std::move(*resampler), std::move(*pcm));
    }
  }
  Journal journal(folder, std::move(record), std::move(*audio), std::move(prepared));
  // Writes the header and the first recording.json before any sample arrives, so the recording can
  // be found and repaired from here on.
  if (auto r = journal.commit(); !r.has_value()) return std::unexpected(r.error());
  return journal;
}

// A missing recording.json gives an empty optional, not an error. Outside live mode this call can
// change files: a capturing record goes through recover, which truncates audio.wav, so a recording
// that is still being written must be read with Read::live.
std::expected<std::optional<Recording>, std::string> Store::get(const base::Uuid& id, Read read) const {
  auto text = base::fs::read_file(path(id) / "recording.json");
  if (!text.has_value()) {
    if (text.error().code == ENOENT) return std::optional<Recording>();
    return failed(text.error());
  }
  auto record = recording_from_json(*text);
  if (!record) return std::unexpected(std::string(kDiskFailure));
  if (read == Read::live || record->capture_state != CaptureState::capturing) return std::optional<Recording>(std::move(*record));
  auto repaired = recover(id, std::move(*record));
  if (!repaired.has_value()) return std::unexpected(repaired.error());
  return std::optional<Recording>(std::move(*repaired));
}

// Trusts the file's size over the record's byte_length, so samples written after the last commit
// are kept. Half a frame at the end is cut: a stereo file of 94 bytes has 14 bytes of data, 3
// whole frames, and shrinks to 92. The record is replaced last; if an earlier step fails it still
// says capturing, and the next repairing read tries again.
std::expected<Recording, std::string> Store::recover(const base::Uuid& id, Recording record) const {
  const auto folder = path(id);
  auto audio = base::fs::File::open(folder / "audio.wav", O_RDWR);
  if (!audio.has_value()) return failed(audio.error());
  // Checked before the file is touched, since both values are divisors below.
  if (record.sample_rate.value_or(0) == 0 || record.channels.value_or(0) == 0) {
    return std::unexpected(std::string(kDiskFailure));
  }
  const std::uint64_t frame_bytes = 2 * std::uint64_t{*record.channels};
  auto size = audio->size();
  if (!size.has_value()) return failed(size.error());
  // A file shorter than its header counts as empty; the unsigned subtraction would wrap.
  const std::uint64_t data = *size < kWavHeaderBytes ? 0 : *size - kWavHeaderBytes;
  const std::uint64_t frames = data / frame_bytes;
  const std::uint64_t whole = frames * frame_bytes;
  if (auto r = audio->truncate(kWavHeaderBytes + whole); !r.has_value()) return failed(r.error());
  if (auto r = write_header(*audio, whole, *record.sample_rate, *record.channels); !r.has_value()) {
    return std::unexpected(r.error());
  }
  if (auto r = audio->sync(); !r.has_value()) return failed(r.error());
  record.byte_length = whole == 0 ? 0 : kWavHeaderBytes + whole;
  record.duration_ms = frames * 1000 / *record.sample_rate;
  // From now on Store::prepared wants a complete stamp, so one written during capture no longer
  // counts.
  record.capture_state = CaptureState::interrupted;
  if (auto r = atomic_json(folder / "recording.json", to_json(record)); !r.has_value()) {
    return std::unexpected(r.error());
  }
  return record;
}

std::expected<std::vector<base::Uuid>, std::string> Store::ids() const {
  auto entries = base::fs::list_dir(root_);
  if (!entries.has_value()) return failed(entries.error());
  std::vector<base::Uuid> out;
  for (const auto& entry : *entries) {
    // Entries whose names don't parse as a UUID are skipped. An id in the result doesn't prove
    // that the folder holds a readable record.
    if (auto id = base::Uuid::parse(entry.name)) out.push_back(*id);
  }
  return out;
}

// Fails when the root can't be listed; a single recording that can't be read is left out, so it
// doesn't hide the others.
std::expected<std::vector<Recording>, std::string> Store::list_with_recovery(const Resolve& resolve) const {
  auto all = ids();
  if (!all.has_value()) return std::unexpected(all.error());
  std::vector<Recording> out;
  for (const base::Uuid& id : *all) {
    auto record = get(id, Read::live);
    if (!record.has_value() || !record->has_value()) continue;
    if ((*record)->capture_state == CaptureState::capturing) {
      // The caller's resolve supplies the record for an id still marked capturing. Its answer is
      // taken as it is, and an error or an empty result drops the recording from the list.
      auto resolved = resolve(id);
      if (!resolved.has_value() || !resolved->has_value()) continue;
      record = std::move(resolved);
    }
    out.push_back(std::move(**record));
  }
  // Newest first; equal times keep the order in which the folder was listed.
  std::stable_sort(out.begin(), out.end(),
                   [](const Recording& a, const Recording& b) { return a.created_at_ms > b.created_at_ms; });
  return out;
}

// Returns the file as it stands, without looking at the record. During a capture its header can
// describe fewer bytes than follow it.
std::expected<std::string, std::string> Store::audio(const base::Uuid& id) const {
  auto bytes = base::fs::read_file(path(id) / "audio.wav");
  if (!bytes.has_value()) return failed(bytes.error());
  return std::move(*bytes);
}

// Copies the audio up to the last committed length, so samples appended since then stay out and
// the result is a complete WAV file of its own.
std::expected<std::string, std::string> Store::snapshot_audio(const base::Uuid& id) const {
  auto found = get(id, Read::live);
  if (!found.has_value()) return std::unexpected(found.error());
  if (!found->has_value()) return std::unexpected("Recording not found.");
  const Recording& record = **found;
  const std::uint64_t length = record.byte_length;
  // Length 0 means no data was committed. The upper limit is checked before the buffer of that
  // size is allocated.
  if (length <= kWavHeaderBytes || length > kSnapshotLimit) {
    return std::unexpected("No committed preview audio, or preview exceeds 64 MiB.");
  }
  if (!record.sample_rate) return std::unexpected("Missing sample rate.");
  if (record.channels.value_or(0) == 0) return std::unexpected("Missing channels.");
  const std::uint64_t data = length - kWavHeaderBytes;
  // Seven stereo samples make 14 bytes, which isn't a multiple of the 4-byte frame, so such a
  // commit has no snapshot.
  if (*record.sample_rate == 0 || data % (2 * std::uint64_t{*record.channels}) != 0) {
    return std::unexpected("Incomplete PCM frame.");
  }
  auto file = base::fs::File::open(path(id) / "audio.wav", O_RDONLY);
  if (!file.has_value()) return failed(file.error());
  std::string out(length, '\0');
  auto* bytes = reinterpret_cast<std::uint8_t*>(out.data());
  // Audio is read straight to its final place, leaving the first 80 bytes for the header written
  // below.
  if (auto r = file->read_at(std::span(bytes + kWavHeaderBytes, data), kWavHeaderBytes); !r.has_value()) {
    return failed(r.error());
  }
  // The file's own header may describe an older commit; write the one for
  // exactly these bytes.
  if (auto r = write_header(std::span(bytes, kWavHeaderBytes), data, *record.sample_rate, *record.channels); !r) {
    return std::unexpected(r.error());
  }
  return out;
}

// Gives the copy's path and the number of bytes that may be read from it. Any failure or mismatch
// gives nullopt rather than an error.
std::optional<std::pair<std::filesystem::path, std::uint64_t>> Store::prepared(const base::Uuid& id,
                                                                               const Recording& record) const {
  const auto folder = path(id);
  auto text = base::fs::read_file(folder / "prepared.json");
  if (!text.has_value()) return std::nullopt;
  const auto stamp = stamp_from_json(*text);
  if (!stamp) return std::nullopt;
  // Equal source lengths tie the copy to the commit the record describes; a stamp left from a
  // shorter commit fails here. An odd byte count would split a sample. Once capture has ended, the
  // stamp must also be marked complete.
  if (stamp->source_bytes != record.byte_length || stamp->pcm_bytes == 0 || stamp->pcm_bytes % 2 != 0 ||
      !(record.capture_state == CaptureState::capturing || stamp->complete)) {
    return std::nullopt;
  }
  const auto pcm = folder / "prepared.pcm";
  const auto st = base::fs::file_status(pcm);
  // The file may be longer than stamped, because the copy keeps growing between commits; a shorter
  // one lacks bytes the stamp promises.
  if (!st.has_value() || st->type != base::fs::FileType::regular || st->size < stamp->pcm_bytes) return std::nullopt;
  return std::pair{pcm, stamp->pcm_bytes};
}

}  // namespace storage
