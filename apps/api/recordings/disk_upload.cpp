// The store side of resumable uploads: opening or resuming a session, writing chunks at the
// journal's offset, and committing the finished upload. Every step holds the upload lock, so the
// journal of one recording is never read and written at once.
#include <fcntl.h>

#include <algorithm>

#include "apps/api/limits/errors.h"
#include "apps/api/recordings/disk_store.h"
#include "apps/api/recordings/internal/sizes.h"
#include "base/fs/file.h"
#include "base/fs/status.h"
#include "base/result.h"

namespace recordings::disk {

namespace stdfs = std::filesystem;
using resume::Checkpoint;
using resume::conflict;
using resume::Identity;
using resume::Journal;
using transcription::ErrorCode;
using transcription::Retry;

namespace {

// A folder under the final name is not proof of audio, since a deleted recording keeps its folder
// and record. Callers check the state with this before they report an upload as saved.
bool is_saved(const transcription::Recording& r) {
  return std::holds_alternative<transcription::audio_state::Saved>(r.audio);
}

}  // namespace

// Ends in one of three ways: it adopts a recording that is already saved, returns the checkpoint
// of an open session that can go on, or clears the partial folder and starts a new session at
// offset 0.
Result<Checkpoint> FileRecordingStore::begin_upload(const base::Uuid& id, const Identity& identity) {
  // The attempt does not wait. The gate is held until return and keeps saves and chunks out while
  // folders are examined or replaced.
  auto gate = gate_.try_exclusive();
  if (!gate) return std::unexpected(limits::busy("An upload is active; retry shortly."));
  std::lock_guard lock(upload_lock_);
  const std::uint64_t now = resume::now(*clock_);

  if (TRY(probe(dir(id)))) {
    // Already saved (by an earlier finish, a multipart upload or an import): adopt it when it is
    // the same audio, so a client that lost the finish answer learns that it is done.
    auto recording = TRY(get_inner(id));
    if (!is_saved(recording)) return std::unexpected(conflict());
    // With a journal the identities settle it. If it is missing or unreadable, the metadata is
    // compared first and the audio hashed after that, so a plain mismatch costs no read of the
    // whole file.
    if (auto journal = private_files::read_json<Journal>(dir(id) / "upload.json")) {
      if (!resume::same(journal->identity, identity)) return std::unexpected(conflict());
      auto out = resume::checkpoint_of(*journal, resume::Upload::saved);
      out.sha256 = identity.sha256;
      return out;
    }
    if (base::json::to_value(recording.metadata) != base::json::to_value(identity.metadata))
      return std::unexpected(conflict());
    if (TRY(resume::digest_file(dir(id) / "audio")) != identity.sha256) return std::unexpected(conflict());
    // The journal is written with the offset at the full length, so the next start matches it
    // without hashing the audio again, and `finish_upload` with this session id answers as saved.
    Journal journal{identity, base::Uuid::v4(), identity.metadata.byte_length,
                    internal::add_saturating(now, resume::kSessionLifetimeMs)};
    TRY(private_files::write_json(dir(id) / "upload.json", journal));
    return resume::checkpoint_of(journal, resume::Upload::saved);
  }

  const auto folder = partial(id);
  if (auto journal = private_files::read_json<Journal>(folder / "upload.json");
      journal && resume::same(journal->identity, identity) && now < journal->expires_at_ms) {
    auto audio = base::fs::file_status(folder / "audio");
    // More bytes than the journal's offset are fine, as an interrupted chunk leaves them: 181'072
    // on disk with offset 131'072 can resume. Fewer would mean that acknowledged bytes are gone.
    bool resumable = audio && audio->type == base::fs::FileType::regular && audio->size >= journal->offset;
    // A complete upload whose bytes do not hash to the identity failed its finish and would fail
    // every finish until the session expires; only a fresh session can recover from it.
    if (resumable && journal->offset == identity.metadata.byte_length)
      resumable = resume::digest_file(folder / "audio").value_or("") == identity.sha256;
    if (resumable) return resume::checkpoint_of(*journal, resume::Upload::open);
  }

  // Space is reserved before the old folder is removed, so a refusal here leaves the earlier
  // upload as it was.
  auto reservation =
      TRY(reserve(folder, internal::add_saturating(identity.metadata.byte_length, resume::kReserveHeadroom)));
  if (TRY(probe(folder))) TRY(remove_tree(folder));
  TRY(private_files::private_dir(folder));
  {
    auto audio = TRY(private_files::private_file(folder / "audio"));
    TRY(private_files::or_storage(audio.sync()));
    TRY(private_files::or_storage(audio.close()));
  }
  TRY(private_files::write_json(folder / "recording.json",
                 transcription::Recording{identity.metadata, transcription::StorageLocation::self_hosted_server,
                                          transcription::audio_state::Uploading{0}}));
  Journal journal{identity, base::Uuid::v4(), 0, internal::add_saturating(now, resume::kSessionLifetimeMs)};
  // The journal is written last. A crash before this point leaves a partial folder without
  // `upload.json`, which the next opening of the store removes as abandoned.
  TRY(private_files::write_json(folder / "upload.json", journal));
  return resume::checkpoint_of(journal, resume::Upload::open);
}

// Finds the journal for a session in the final folder if there is one, otherwise in the partial
// folder. The caller must hold `upload_lock_`, because the journal it gets back is used for later
// writes. A missing journal, another session id and an expired session all give the same conflict.
Result<FileRecordingStore::UploadSession> FileRecordingStore::upload_journal(const base::Uuid& id,
                                                                             const base::Uuid& session) {
  const bool saved = TRY(probe(dir(id)));
  auto folder = saved ? dir(id) : partial(id);
  auto journal = private_files::read_json<Journal>(folder / "upload.json");
  if (!journal || journal->session_id != session) return std::unexpected(conflict());
  // A saved upload does not expire, so a late repeat of finish still gets its answer. At exactly
  // `expires_at_ms` an open session is over, in line with the `<` test in `begin_upload`.
  if (!saved && resume::now(*clock_) >= journal->expires_at_ms) return std::unexpected(conflict());
  return UploadSession{std::move(folder), std::move(*journal), saved};
}

Result<Checkpoint> FileRecordingStore::upload_chunk(const base::Uuid& id, const base::Uuid& session,
                                                    std::uint64_t offset, std::string_view bytes) {
  // Chunks take a shared hold and upload slots, not the exclusive gate. The holds come before the
  // lock and the journal, so a refused call touches no files.
  auto holds = TRY(take_upload_holds(
      {"History maintenance is active.", "Upload slots are full.", "Device upload slots are full."}));
  std::lock_guard lock(upload_lock_);

  auto upload = TRY(upload_journal(id, session));
  auto& journal = upload.journal;
  const std::uint64_t declared = journal.identity.metadata.byte_length;
  // The offset must equal the journal's, which refuses both repeats and gaps. With 300'000
  // declared and 100'000 acknowledged, a chunk of 200'001 bytes is refused. The sum saturates, so
  // a huge offset can't wrap around to a small number and pass.
  if (upload.saved || offset != journal.offset ||
      internal::add_saturating(offset, bytes.size()) > declared)
    return std::unexpected(conflict());
  // Reserves room for all that is still to come, not just this chunk, so a disk too full for the
  // rest is noticed early.
  auto reservation = TRY(reserve(upload.folder, internal::add_saturating(declared - offset, resume::kReserveHeadroom)));

  const auto path = upload.folder / "audio";
  auto file = TRY(private_files::or_storage(base::fs::File::open(path, O_WRONLY)));
  // Bytes past the acknowledged offset are what an interrupted chunk left; they were never
  // acknowledged, so they go before this chunk is written.
  const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  TRY(private_files::or_storage(file.truncate(offset)));
  TRY(private_files::or_storage(file.write_at(data, offset)));
  // The data must reach the disk before the journal names it. In the other order, a crash could
  // leave an offset that covers bytes which were not written.
  TRY(private_files::or_storage(file.sync()));
  TRY(private_files::or_storage(file.close()));
  // Lets a test stop the process in the gap where the data is stored but the journal still has the
  // old offset.
  fault("chunk_written");
  journal.offset = offset + bytes.size();
  TRY(private_files::write_json(upload.folder / "upload.json", journal));
  return resume::checkpoint_of(journal, resume::Upload::open);
}

// Hashes the whole file under the exclusive gate, so no chunk can change the audio between the
// check and the commit. Calling it again after success returns the saved checkpoint.
Result<Checkpoint> FileRecordingStore::finish_upload(const base::Uuid& id, const base::Uuid& session) {
  auto gate = gate_.try_exclusive();
  if (!gate) return std::unexpected(limits::busy("An upload is active."));
  std::lock_guard lock(upload_lock_);

  auto upload = TRY(upload_journal(id, session));
  const auto& journal = upload.journal;
  if (upload.saved) {
    auto recording = TRY(get_inner(id));
    if (!is_saved(recording)) return std::unexpected(conflict());
    return resume::checkpoint_of(journal, resume::Upload::saved);
  }
  if (journal.offset != journal.identity.metadata.byte_length) return std::unexpected(conflict());
  // A mismatch leaves the folder and journal in place. `begin_upload` hashes a complete upload
  // again and opens a fresh session when it differs, so the client isn't sent back to the same
  // refusal.
  if (TRY(resume::digest_file(upload.folder / "audio")) != journal.identity.sha256)
    return std::unexpected(transcription::failure(ErrorCode::invalid_request,
                                 "Uploaded audio digest differs from saved source; keep the original and restart "
                                 "with its current identity.",
                                 Retry::no));
  // Past this point the folder is found under its final name with the journal inside, which is how
  // a repeated finish recognizes the session.
  TRY(commit(upload.folder, journal.identity.metadata));
  return resume::checkpoint_of(journal, resume::Upload::saved);
}

}  // namespace recordings::disk
