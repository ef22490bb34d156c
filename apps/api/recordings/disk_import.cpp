// The hand-over of a finished desktop capture to the recording store.
#include "apps/api/limits/errors.h"
#include "apps/api/recordings/disk_store.h"
#include "apps/api/recordings/internal/sizes.h"
#include "base/fs/status.h"
#include "base/result.h"

namespace recordings::disk {

namespace stdfs = std::filesystem;
using transcription::ErrorCode;
using transcription::Retry;
using transcription::Recording;
using transcription::RecordingMetadata;

namespace {

// The size of a regular file (following links), or nothing when it is not one.
Result<std::optional<std::uint64_t>> regular_size(const stdfs::path& path) {
  // A status call that fails, as for a missing path, comes back as the storage error, while a
  // folder gives an empty optional. import_native refuses the two with different codes.
  auto st = TRY(private_files::or_storage(base::fs::file_status(path)));
  if (st.type != base::fs::FileType::regular) return std::optional<std::uint64_t>{};
  return std::optional<std::uint64_t>{st.size};
}

}  // namespace

Result<Recording> FileRecordingStore::import_native(
    const RecordingMetadata& metadata, const stdfs::path& source_audio,
    const std::optional<std::pair<stdfs::path, std::uint64_t>>& prepared) {
  TRY(validate_metadata(metadata));
  auto gate = gate_.try_exclusive();
  if (!gate) return std::unexpected(limits::busy("An upload is active; retry importing retained native audio."));
  std::lock_guard lock(upload_lock_);

  // A deleted recording keeps its folder and record, so it lands here too and, no longer being
  // Saved, is refused even when the metadata is identical.
  if (TRY(probe(dir(metadata.id)))) {
    auto stored = TRY(get_inner(metadata.id));
    if (std::holds_alternative<transcription::audio_state::Saved>(stored.audio) &&
        base::json::to_value(stored.metadata) == base::json::to_value(metadata))
      return stored;
    return std::unexpected(
        transcription::failure(ErrorCode::idempotency_conflict, "Saved recording ID already exists with different metadata.", Retry::no));
  }

  const auto folder = partial(metadata.id);
  const std::uint64_t prepared_bytes = prepared ? prepared->second : 0;
  mark(metadata.id, "import_budget_requested");
  // The prepared bytes are reserved as declared, before the copy is checked, so an odd size of 3
  // still counts although that copy is left out later.
  auto reservation = TRY(reserve(folder, internal::save_reservation(metadata.byte_length, prepared_bytes)));
  mark(metadata.id, "import_budget_acquired");
  // Declared after the reservation and so destroyed before it: on a failure the partial folder is
  // removed before its bytes are given back.
  PartialCleanup cleanup(folder);

  auto size = TRY(regular_size(source_audio));
  // An empty optional compares unequal to any number, so a source that is not a regular file is
  // refused here as well.
  if (size != metadata.byte_length)
    return std::unexpected(transcription::failure(ErrorCode::audio_not_saved, "Native audio is incomplete; the source is retained.", Retry::yes));
  if (TRY(probe(folder))) TRY(remove_tree(folder));
  TRY(private_files::private_dir(folder));
  TRY(private_files::link_or_copy(source_audio, folder / "audio"));

  // The prepared copy only saves work later; an unusable one is left out without a word.
  if (prepared && prepared->second >= 1 && prepared->second % 2 == 0) {
    // There is no TRY here: failing to measure or link the copy merely skips it, whereas a failed
    // write of prepared.json fails the import. audio() starts from that JSON, so a PCM file
    // without it counts as no prepared copy.
    auto prepared_size = regular_size(prepared->first);
    if (prepared_size && *prepared_size == prepared->second &&
        private_files::link_or_copy(prepared->first, folder / "prepared.pcm"))
      TRY(private_files::write_json(folder / "prepared.json", prepared->second));
  }
  return commit(folder, metadata);
}

}  // namespace recordings::disk
