/*
 * Keeps recordings as folders on disk and moves them from uploading through saved to deleted. An
 * upload takes its holds, reserves space, fills a partial folder and hands it to commit, which
 * writes the final record and renames the folder into place; imports end in the same commit. Reads
 * go through get_inner, which prefers the published folder and falls back to the partial one, so
 * an unfinished upload can report progress. The maintenance gate keeps deletion away from running
 * uploads, while the upload lock covers only their set-up. Deletion drops the audio but keeps the
 * record, so the ID stays taken.
 */
#include "apps/api/recordings/disk_store.h"

#include "apps/api/recordings/internal/sizes.h"

#include <algorithm>
#include <array>
#include <limits>

#include "apps/api/limits/errors.h"
#include "base/check.h"
#include "base/fs/entry.h"
#include "base/fs/folder.h"
#include "base/fs/status.h"
#include "base/result.h"

namespace recordings::disk {

namespace stdfs = std::filesystem;
using transcription::ApiError;
using transcription::ErrorCode;
using transcription::Retry;
using transcription::Recording;
using transcription::RecordingMetadata;

namespace {

// Serves both as the step of extents.json and as the size of the buffer that save() reads through.
constexpr std::uint64_t kExtent = 65'536;
// Readers that hold JSON numbers as doubles are exact only up to here. The checks use a strict
// comparison, so the largest accepted value is 9,007,199,254,740,991.
constexpr std::uint64_t kJsonSafe = 9'007'199'254'740'992;  // 2^53
constexpr std::string_view kUploading = ".uploading";

ApiError not_found() { return transcription::failure(ErrorCode::recording_not_found, "Recording was not found.", Retry::no); }

// The recording id that names `name`, only in its canonical lower-case hyphenated form: another
// spelling of the same id would make one recording appear twice.
std::optional<base::Uuid> canonical_id(std::string_view name) {
  auto id = base::Uuid::parse(name);
  if (!id || id->to_string() != name) return std::nullopt;
  return id;
}

// Decodes UTF-8 and refuses control characters (C0, DEL and C1); malformed UTF-8 is refused too.
bool safe_mime(std::string_view text) {
  // Both limits count bytes, not decoded characters.
  if (text.size() < 6 || text.size() > 128 || !text.starts_with("audio/")) return false;
  for (std::size_t i = 0; i < text.size();) {
    auto b = static_cast<unsigned char>(text[i]);
    std::uint32_t cp;
    std::size_t len;
    if (b < 0x80) {
      cp = b, len = 1;
    } else if ((b & 0xE0) == 0xC0) {
      // The mask strips the length marker and keeps the payload bits. For the bytes C2 85, C2
      // gives 2, and the loop below makes (2 << 6) | 5 = 0x85, a C1 control character, which is
      // refused.
      cp = b & 0x1F, len = 2;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F, len = 3;
    } else if ((b & 0xF8) == 0xF0) {
      cp = b & 0x07, len = 4;
    } else {
      // A continuation byte (0x80 to 0xBF) in leading position, or 0xF8 and above, which start no
      // sequence.
      return false;
    }
    // Must come before the loop below, which would otherwise read past the end when the text stops
    // inside a sequence.
    if (i + len > text.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return false;
    i += len;
  }
  return true;
}

Recording record(const RecordingMetadata& metadata, transcription::AudioState audio) {
  return Recording{metadata, transcription::StorageLocation::self_hosted_server, std::move(audio)};
}

// The size of a regular file, following links. Callers treat a file they cannot measure as absent
// (an upload not yet begun, a prepared copy that is only an optimisation), so no cause is kept.
std::optional<std::uint64_t> size_of(const stdfs::path& path) {
  auto st = base::fs::file_status(path);
  if (!st || st->type != base::fs::FileType::regular) return std::nullopt;
  return st->size;
}

}  // namespace

// Splits the length into steps of kExtent, the last one holding the rest. 70,000 bytes give {0, 0,
// 65536} and {1, 65536, 4464}; a length of 0 gives an empty list.
std::vector<AudioExtent> extents(std::uint64_t total) {
  std::vector<AudioExtent> out;
  out.reserve(total / kExtent + 1);
  for (std::uint64_t k = 0, offset = 0; offset < total; ++k, offset += kExtent)
    out.push_back(AudioExtent{k, offset, std::min(kExtent, total - offset)});
  return out;
}

// A destructor has no way to return the error, so a failed removal is only logged. A leftover
// without a journal is swept at the next opening or replaced by the next save or import of that
// ID.
PartialCleanup::~PartialCleanup() {
  if (auto removed = base::fs::remove_tree(dir_); !removed)
    base::fs::log_cause("recordings: a partial folder stays behind", removed.error());
}

Result<bool> probe(const stdfs::path& path) { return private_files::or_storage(base::fs::is_present(path)); }

Result<void> remove_tree(const stdfs::path& path) {
  TRY(private_files::or_storage(base::fs::remove_tree(path)));
  return {};
}

// Members are initialised in the order the class declares them, not the order written here.
// device_upload_slots_ reads links.limits before links is moved from, and clock_ copies the clock
// before options is moved from; reordering the members could break either.
FileRecordingStore::FileRecordingStore(stdfs::path root, stdfs::path data_dir, Links links,
                                       std::uint64_t max_upload_bytes, Options options)
    : root_(std::move(root)),
      data_dir_(std::move(data_dir)),
      device_upload_slots_(std::make_shared<base::sync::Semaphore>(links.limits.device_upload_concurrency)),
      links_(std::move(links)),
      max_upload_bytes_(max_upload_bytes),
      clock_(options.clock),
      options_(std::move(options)) {}

// The sweep runs before the store object exists, so no upload of this store can own a folder it
// removes. An error while listing, probing or removing makes the whole opening fail.
Result<std::shared_ptr<FileRecordingStore>> FileRecordingStore::open_scoped(stdfs::path root, stdfs::path data_dir,
                                                                           Links links, std::uint64_t max_upload_bytes,
                                                                           Options options) {
  PZ_CHECK(options.clock != nullptr, "the recording store is given its clock");
  if (!links.upload_slots)
    links.upload_slots = std::make_shared<base::sync::Semaphore>(links.limits.upload_concurrency);
  TRY(private_files::private_dir(root));
  // A partial folder without a journal belonged to a multipart save or an import that a crash cut
  // off; nobody can resume it. Resumable uploads keep theirs across restarts.
  for (const auto& entry : TRY(private_files::or_storage(base::fs::list_dir(root)))) {
    const std::string& name = entry.name;
    // A name that is nothing but the suffix has no ID in front of it and is skipped.
    if (name.size() <= kUploading.size() || !name.ends_with(kUploading)) continue;
    // Anything whose stem is not a canonical ID did not come from partial() and is left alone.
    if (!canonical_id(std::string_view(name).substr(0, name.size() - kUploading.size()))) continue;
    auto st = TRY(private_files::or_storage(base::fs::link_status(root / name)));
    if (st.type != base::fs::FileType::directory) continue;
    if (TRY(probe(root / name / "upload.json"))) continue;
    TRY(remove_tree(root / name));
  }
  // The constructor is private, which std::make_shared could not call, hence the plain new.
  return std::shared_ptr<FileRecordingStore>(new FileRecordingStore(
      std::move(root), std::move(data_dir), std::move(links), max_upload_bytes, std::move(options)));
}

stdfs::path FileRecordingStore::dir(const base::Uuid& id) const { return root_ / id.to_string(); }

// Lies beside dir(id) under the same root, so publishing is a rename within one parent. The suffix
// also makes the name fail canonical_id, which keeps partial folders out of list().
stdfs::path FileRecordingStore::partial(const base::Uuid& id) const {
  return root_ / (id.to_string() + std::string(kUploading));
}

Result<void> FileRecordingStore::validate_metadata(const RecordingMetadata& m) const {
  // The byte limit is inclusive: with a maximum of 1,000,000, lengths from 1 to 1,000,000 pass. An
  // empty recording is refused, and so is one still being captured.
  bool ok = m.byte_length >= 1 && m.byte_length < kJsonSafe && m.byte_length <= max_upload_bytes_ &&
            m.created_at_ms < kJsonSafe && m.duration_ms < kJsonSafe && safe_mime(m.mime_type) &&
            m.capture_state != transcription::CaptureState::capturing;
  if (ok) return {};
  return std::unexpected(transcription::failure(ErrorCode::invalid_request,
                               "Upload requires nonempty completed/interrupted audio, a valid audio MIME and safe "
                               "metadata within the configured byte limit.",
                               Retry::no));
}

// Nothing here waits: the first hold that is not free ends the attempt with its own busy message,
// and the holds already taken are released as the locals go out of scope.
Result<FileRecordingStore::UploadHolds> FileRecordingStore::take_upload_holds(const Refusals& refusals) {
  auto gate = gate_.try_shared();
  if (!gate) return std::unexpected(limits::busy(std::string(refusals.gate)));
  auto upload_slot = base::sync::Permit::try_take(links_.upload_slots);
  if (!upload_slot) return std::unexpected(limits::busy(std::string(refusals.upload_slot)));
  auto device_slot = base::sync::Permit::try_take(device_upload_slots_);
  if (!device_slot) return std::unexpected(limits::busy(std::string(refusals.device_slot)));
  return UploadHolds{std::move(*gate), std::move(*upload_slot), std::move(*device_slot)};
}

// The holds last until the function returns, while the lock covers only the checks and the
// creation of the folder. Locals are destroyed in reverse, so on a failure the file goes first,
// then the partial folder, then the reservation.
Result<Recording> FileRecordingStore::save(const RecordingMetadata& metadata, std::unique_ptr<AudioReader> audio) {
  TRY(validate_metadata(metadata));
  auto holds = TRY(take_upload_holds({"History maintenance is active; retry upload.",
                                       "Server upload slots are full; retry upload.",
                                       "Device upload slots are full; retry upload."}));
  std::unique_lock lock(upload_lock_);

  const auto folder = partial(metadata.id);
  // Presence of the folder is enough to refuse, whatever its record says. Unlike import_native, a
  // repeat with equal metadata is a conflict here, as the new audio has not been compared with the
  // old.
  if (TRY(probe(dir(metadata.id))))
    return std::unexpected(transcription::failure(ErrorCode::idempotency_conflict,
                                 "This recording ID already exists; retained audio was not overwritten.", Retry::no));
  // Reserved before anything is written, so a refusal by the budget leaves no new folder behind.
  auto reservation = TRY(reserve(folder, internal::save_reservation(metadata.byte_length)));
  PartialCleanup cleanup(folder);
  if (TRY(probe(folder))) TRY(remove_tree(folder));
  TRY(private_files::private_dir(folder));
  // Lets get() find the recording while its audio is still arriving. The 0 is a placeholder, as
  // get_inner reports the size measured on disk instead.
  TRY(private_files::write_json(folder / "recording.json", record(metadata, transcription::audio_state::Uploading{0})));
  auto file = TRY(private_files::private_file(folder / "audio"));
  // Holding the lock while reading from a slow client would stall other uploads. The shared gate
  // stays held, so deletion and imports are still refused until this call ends.
  lock.unlock();

  // The audio streams without the lock, through one buffer.
  std::array<char, kExtent> buffer{};
  std::uint64_t written = 0;
  for (;;) {
    // The deadline is computed anew for every read, so it limits the silence between reads and not
    // the length of the whole upload.
    auto n = audio->read(buffer, idle_deadline());
    if (!n) {
      if (n.error() == ReadError::timed_out) return std::unexpected(limits::idle());
      return std::unexpected(transcription::failure(ErrorCode::interrupted,
                                   "Upload was interrupted; retry uploading the retained browser recording.", Retry::yes));
    }
    if (*n == 0) break;
    // written never exceeds byte_length, so the subtraction cannot wrap. With 100,000 declared and
    // 65,536 written, 34,464 remain, and a read of 34,465 is refused before any of it reaches the
    // file.
    if (*n > metadata.byte_length - written)
      return std::unexpected(transcription::failure(ErrorCode::invalid_request,
                                   "Audio exceeds the declared byte length; upload was not committed.", Retry::no));
    TRY(private_files::or_storage(file.write_all(std::string_view(buffer.data(), *n))));
    written += *n;
  }
  // The audio is flushed before commit publishes the folder, so that a crash cannot leave a saved
  // record beside audio that never reached the disk.
  TRY(private_files::or_storage(file.sync()));
  TRY(private_files::or_storage(file.close()));
  // Excess was refused inside the loop, so a difference here means that the stream ended early.
  if (written != metadata.byte_length)
    return std::unexpected(transcription::failure(ErrorCode::interrupted,
                                 "Upload is incomplete; retry uploading the retained browser recording.", Retry::yes));
  return commit(folder, metadata);
}

base::Clock::Instant FileRecordingStore::idle_deadline() const {
  const auto idle = links_.limits.upload_idle;
  const auto now = clock_->now();
  // Compares against the time left before the clock's maximum, because now + idle could overflow.
  // The room is cut to whole seconds, so the comparison errs towards no deadline.
  if (idle > std::chrono::duration_cast<std::chrono::seconds>(base::Clock::Instant::max() - now))
    return base::Clock::Instant::max();
  return now + idle;
}

// Expects the audio to be in place already, since it checks neither its presence nor its size. For
// a save it also replaces the earlier Uploading record.
Result<Recording> FileRecordingStore::commit(const stdfs::path& folder, const RecordingMetadata& metadata) {
  TRY(private_files::write_json(folder / "extents.json", extents(metadata.byte_length)));
  auto saved = record(metadata, transcription::audio_state::Saved{});
  TRY(private_files::write_json(folder / "recording.json", saved));
  // Both JSON files must be written by now, because from this rename on readers find the folder
  // under its final name.
  TRY(private_files::replace_file(folder, dir(metadata.id)));
  // The rename changes an entry of the root folder, so it is the root that has to be flushed for
  // the new name to survive a crash.
  TRY(private_files::sync_dir(root_));
  return saved;
}

Result<Recording> FileRecordingStore::get(const base::Uuid& id) { return get_inner(id); }

// Takes no lock, and must not: import_native and remove call it while holding upload_lock_, and a
// std::mutex cannot be locked twice by one thread.
Result<Recording> FileRecordingStore::get_inner(const base::Uuid& id) {
  const auto saved = dir(id) / "recording.json";
  // A published record wins over a partial folder of the same ID. If it exists but cannot be read,
  // that error is returned and the partial folder is not tried.
  if (TRY(probe(saved))) return private_files::read_json<Recording>(saved);
  const auto folder = partial(id);
  if (!TRY(probe(folder / "recording.json"))) return std::unexpected(not_found());
  auto recording = TRY(private_files::read_json<Recording>(folder / "recording.json"));
  // Progress: the bytes on disk, capped by a resumable upload's acknowledged offset.
  std::uint64_t on_disk = size_of(folder / "audio").value_or(0);
  std::uint64_t received = on_disk;
  if (auto journal = private_files::read_json<base::json::Value>(folder / "upload.json")) {
    const auto* offset = journal->is_object() && journal->contains("offset") ? &(*journal)["offset"] : nullptr;
    // With 200,000 bytes on disk and an offset of 131,072, progress is 131,072. A journal without
    // a usable offset counts as 0, while no readable journal at all leaves the size on disk.
    received = offset && offset->is_number_unsigned() ? std::min(on_disk, offset->get<std::uint64_t>()) : 0;
  }
  recording.audio = transcription::audio_state::Uploading{received};
  return recording;
}

// Hands out paths and metadata and does not open the audio. The file is probed besides the state,
// because the record alone does not prove that the audio is still there.
Result<providers::SavedAudio> FileRecordingStore::audio(const base::Uuid& id) {
  auto recording = TRY(get_inner(id));
  const auto folder = dir(id);
  const bool saved = std::holds_alternative<transcription::audio_state::Saved>(recording.audio);
  if (!saved || !TRY(probe(folder / "audio")))
    return std::unexpected(transcription::failure(ErrorCode::audio_not_saved,
                                 "Audio is incomplete or explicitly deleted; upload retained audio before "
                                 "transcription.",
                                 Retry::no));
  providers::SavedAudio out{recording.metadata, folder / "audio", std::nullopt};
  // A prepared copy is only an optimisation: anything odd about it means there is none.
  if (auto p = private_files::read_json<std::uint64_t>(folder / "prepared.json"); p && *p >= 1 && *p % 2 == 0) {
    // The size on disk must match the recorded one exactly: 400 in prepared.json beside a file of
    // 398 bytes yields no prepared copy, yet the call still succeeds.
    if (auto size = size_of(folder / "prepared.pcm"); size && *size == *p)
      out.prepared = std::make_pair(folder / "prepared.pcm", *p);
  }
  return out;
}

Result<void> FileRecordingStore::remove(const base::Uuid& id) {
  auto gate = gate_.try_exclusive();
  if (!gate) return std::unexpected(limits::busy("An upload is active; retry deletion later."));
  std::lock_guard lock(upload_lock_);
  auto recording = get_inner(id);
  // Only a missing recording ends the call here; any other read error goes on to delete the files
  // by ID.
  if (!recording && recording.error().code == ErrorCode::recording_not_found) return std::unexpected(recording.error());
  const auto folder = dir(id);
  // A record that cannot be read says nothing about the audio beside it, so the audio still goes
  // by id. Such a record stays as it was found: there is nothing to mark it deleted with.
  if (recording) {
    // A recording that exists only as an upload has no published folder yet. One is made here to
    // carry the Deleted record, and that folder makes later saves and imports of the ID a
    // conflict.
    TRY(private_files::private_dir(folder));
    recording->audio = transcription::audio_state::Deleted{};
    // Written before the files go, so a crash in between leaves a record that says deleted, not a
    // saved one without its audio. Repeating the deletion then removes the rest.
    TRY(private_files::write_json(folder / "recording.json", *recording));
  }
  for (auto name : {"audio", "prepared.pcm", "prepared.json", "audio.gemini-upload.json"}) {
    // The probe lets a file that is already gone pass, so a deletion can be repeated or finished
    // after a failure.
    if (TRY(probe(folder / name))) TRY(private_files::or_storage(base::fs::remove_file(folder / name)));
  }
  if (TRY(probe(partial(id)))) TRY(remove_tree(partial(id)));
  // The published folder can be absent when only a partial folder with an unreadable record
  // existed; the entry removed then belonged to the root, so the root is flushed.
  return private_files::sync_dir(TRY(probe(folder)) ? folder : root_);
}

Result<std::vector<Recording>> FileRecordingStore::list() {
  std::vector<Recording> out;
  for (const auto& entry : TRY(private_files::or_storage(base::fs::list_dir(root_)))) {
    auto id = canonical_id(entry.name);
    if (!id) continue;
    // A folder that cannot be read as a recording (damaged, or not ours) is left out rather than
    // hiding every other recording; it stays on disk untouched.
    auto recording = get_inner(*id);
    // Leaves out deleted recordings, whose folder and record remain on disk.
    if (recording && std::holds_alternative<transcription::audio_state::Saved>(recording->audio))
      out.push_back(std::move(*recording));
  }
  // The greater-than puts the newest first; recordings with equal times keep the order in which
  // the folder listing gave them.
  std::stable_sort(out.begin(), out.end(), [](const Recording& a, const Recording& b) {
    return a.metadata.created_at_ms > b.metadata.created_at_ms;
  });
  return out;
}

}  // namespace recordings::disk
