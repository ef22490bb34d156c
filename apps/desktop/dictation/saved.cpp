/*
 * Turns a recording id into saved audio by one of two routes, a snapshot of the recorder for a
 * preview or a finished record otherwise. The routes join to look up the prepared copy and reshape
 * the record through JSON, and failures come back as a sentence for the caller.
 */
#include "apps/desktop/dictation/saved.h"

#include "base/json/codec.h"
#include "base/result.h"

namespace shell::transcription {

std::expected<providers::SavedAudio, std::string> saved(const capture::Capture& recorder, const storage::Store& store,
                                                        const base::Uuid& id, bool preview) {
  storage::Recording record;
  std::optional<std::pair<std::filesystem::path, std::uint64_t>> prepared;
  if (preview) {
    auto snapshot = TRY(recorder.preview(id));
    record = std::move(snapshot.record);
    // An empty path leaves `prepared` unset, so the store is asked below; a snapshot that names
    // its copy wins over the store.
    if (!snapshot.prepared_path.empty()) prepared.emplace(snapshot.prepared_path, snapshot.prepared_bytes);
  } else {
    auto found = TRY(recorder.get(id));
    if (!found) return std::unexpected(std::string(kRecordingNotFound));
    record = std::move(*found);
    if (record.capture_state == storage::CaptureState::capturing) return std::unexpected(std::string(kStillCapturing));
  }
  if (!prepared) prepared = store.prepared(id, record);
  // Only a preview insists on the prepared copy; a finished recording goes on without one.
  if (preview && !prepared) return std::unexpected(std::string(kPreviewNotReady));

  auto object = base::json::to_value(record);
  for (auto key : {"chunk_count", "sample_rate", "channels"}) object.erase(key);
  auto metadata = base::json::from_value<::transcription::RecordingMetadata>(object);
  if (!metadata) return std::unexpected(std::string(kInvalidMetadata));
  return providers::SavedAudio{std::move(*metadata), store.path(id) / "audio.wav", std::move(prepared)};
}

}  // namespace shell::transcription
