// The recording store on disk: one folder per recording below `<data>/recordings`, named by its id.
// A recording is built in a partial folder `<id>.uploading` and published by one rename, so a
// reader sees either no recording or a complete one. Uploads hold the maintenance gate shared;
// deletion, imports and resumable starts and finishes hold it exclusively; every writing step of
// the store is serialised by the upload lock. All operations block on disk I/O; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "apps/api/limits/limits.h"
#include "apps/api/private_files/private_files.h"
#include "base/sync/semaphore.h"
#include "apps/api/recordings/gate.h"
#include "apps/api/recordings/resume.h"
#include "apps/api/recordings/store.h"
#include "base/clock.h"

namespace recordings::disk {

// One entry of `extents.json`: the audio described in 64 KiB steps.
struct AudioExtent {
  std::uint64_t sequence = 0;
  std::uint64_t byte_offset = 0;
  std::uint64_t byte_length = 0;
  friend bool operator==(const AudioExtent&, const AudioExtent&) = default;
};

std::vector<AudioExtent> extents(std::uint64_t total);

// Deletes a partial folder with everything inside when it goes out of scope, whatever the way
// out; a failure of the deletion is ignored. After a commit the folder is gone under that name.
class PartialCleanup {
 public:
  explicit PartialCleanup(std::filesystem::path dir) : dir_(std::move(dir)) {}
  PartialCleanup(const PartialCleanup&) = delete;
  PartialCleanup& operator=(const PartialCleanup&) = delete;
  ~PartialCleanup();

 private:
  std::filesystem::path dir_;
};

// A storage reservation: its bytes are given back when the last copy is dropped.
using Hold = std::shared_ptr<void>;

// What the store takes from the data folder's storage budget and the latency traces; the opener
// wires them. An empty `reserve` reserves nothing; a null `upload_slots` gets slots of its own.
struct Links {
  // The limits the budget was built with: device upload concurrency and the upload idle timeout.
  limits::Limits limits;
  // A reservation of `bytes` for the partial folder `key`; the budget's refusals unchanged.
  std::function<Result<Hold>(const std::filesystem::path& key, std::uint64_t bytes)> reserve;
  // The process-wide upload slots, shared by every store of the budget.
  std::shared_ptr<base::sync::Semaphore> upload_slots;
  // A named stage of a recording's latency trace happened now.
  std::function<void(const base::Uuid& recording_id, std::string_view name)> mark;
};

// Test hook: called with the name of a point inside a multi-step write ("chunk_written": audio of
// a chunk is durable, its journal not yet). A crash test kills the process there.
using FaultHook = std::function<void(std::string_view point)>;

struct Options {
  std::shared_ptr<base::Clock> clock;  // required: a missing clock fails a check at opening
  FaultHook fault;
};

// How history maintenance takes the upload lock: waits for it, or only tries it.
enum class UploadLock : bool { try_only, wait };

class FileRecordingStore final : public RecordingStore {
 public:
  // Creates `root` (0700), removes partial folders that hold no upload journal (a multipart save or
  // import that a crash cut off) and keeps the resumable ones. `root` is `<data>/recordings`.
  static Result<std::shared_ptr<FileRecordingStore>> open_scoped(
      std::filesystem::path root, std::filesystem::path data_dir, Links links, std::uint64_t max_upload_bytes,
      Options options = {});

  std::filesystem::path dir(const base::Uuid& id) const;
  std::filesystem::path partial(const base::Uuid& id) const;
  const std::filesystem::path& root() const { return root_; }
  const std::filesystem::path& data_dir() const { return data_dir_; }
  std::uint64_t max_upload_bytes() const { return max_upload_bytes_; }
  const limits::Limits& limits() const { return links_.limits; }
  const base::Clock& clock() const { return *clock_; }
  // Now plus the upload idle timeout, or no deadline when that cannot be represented.
  base::Clock::Instant idle_deadline() const;

  Result<void> validate_metadata(const transcription::RecordingMetadata& metadata) const;

  // RecordingStore
  Result<transcription::Recording> save(const transcription::RecordingMetadata& metadata,
                                        std::unique_ptr<AudioReader> audio) override;
  Result<transcription::Recording> get(const base::Uuid& id) override;
  Result<providers::SavedAudio> audio(const base::Uuid& id) override;
  // Also takes the audio of a recording whose record cannot be read, leaving that record as it is.
  Result<void> remove(const base::Uuid& id) override;

  // Every saved recording, newest first (stable for equal times). A folder that cannot be read as a
  // recording is left out, untouched, instead of failing the whole list.
  Result<std::vector<transcription::Recording>> list();

  // Makes a saved recording of a finished desktop capture by hard link (copy across file
  // systems), without reading the audio. Repeating it with the same metadata returns the stored
  // recording and writes nothing.
  Result<transcription::Recording> import_native(
      const transcription::RecordingMetadata& metadata, const std::filesystem::path& source_audio,
      const std::optional<std::pair<std::filesystem::path, std::uint64_t>>& prepared);

  // ---- resumable uploads ----
  struct UploadSession {
    std::filesystem::path folder;
    resume::Journal journal;
    bool saved = false;
  };
  Result<resume::Checkpoint> begin_upload(const base::Uuid& id, const resume::Identity& identity);
  // The session's folder and journal, or the conflict error (missing, damaged, other session,
  // expired while unsaved).
  Result<UploadSession> upload_journal(const base::Uuid& id, const base::Uuid& session);
  Result<resume::Checkpoint> upload_chunk(const base::Uuid& id, const base::Uuid& session, std::uint64_t offset,
                                          std::string_view bytes);
  Result<resume::Checkpoint> finish_upload(const base::Uuid& id, const base::Uuid& session);

  // For history maintenance: the exclusive hold of the gate, or nothing while anything holds it.
  std::optional<MaintenanceGate::Hold> try_maintenance() { return gate_.try_exclusive(); }
  // For history maintenance: the upload lock, waited for, or only tried (not owned while held).
  std::unique_lock<std::mutex> upload_lock(UploadLock how) {
    return how == UploadLock::wait ? std::unique_lock(upload_lock_) : std::unique_lock(upload_lock_, std::try_to_lock);
  }

 private:
  FileRecordingStore(std::filesystem::path root, std::filesystem::path data_dir, Links links,
                     std::uint64_t max_upload_bytes, Options options);

  Result<Hold> reserve(const std::filesystem::path& key, std::uint64_t bytes) const {
    return links_.reserve ? links_.reserve(key, bytes) : Result<Hold>{};
  }
  void mark(const base::Uuid& id, std::string_view name) const {
    if (links_.mark) links_.mark(id, name);
  }

  // What upload traffic holds for its whole length, in this order: the gate shared, a process-wide
  // upload slot and a device upload slot, each only tried.
  struct UploadHolds {
    MaintenanceGate::Hold gate;
    base::sync::Permit upload_slot;
    base::sync::Permit device_slot;
  };
  struct Refusals {
    std::string_view gate, upload_slot, device_slot;
  };
  Result<UploadHolds> take_upload_holds(const Refusals& refusals);

  Result<transcription::Recording> get_inner(const base::Uuid& id);
  // Writes extents.json and recording.json (saved) into `folder`, renames it to the recording
  // folder and flushes the recordings folder.
  Result<transcription::Recording> commit(const std::filesystem::path& folder,
                                          const transcription::RecordingMetadata& metadata);
  void fault(std::string_view point) const {
    if (options_.fault) options_.fault(point);
  }

  std::filesystem::path root_;
  std::filesystem::path data_dir_;
  std::mutex upload_lock_;
  MaintenanceGate gate_;
  std::shared_ptr<base::sync::Semaphore> device_upload_slots_;
  Links links_;
  std::uint64_t max_upload_bytes_;
  std::shared_ptr<base::Clock> clock_;
  Options options_;
};

// Probes whether a path exists without following a final symbolic link; a failed probe is the
// storage error.
Result<bool> probe(const std::filesystem::path& path);
// Removes a folder with everything inside; a missing folder is fine.
Result<void> remove_tree(const std::filesystem::path& path);

}  // namespace recordings::disk

namespace base::json {
template <>
struct Record<recordings::disk::AudioExtent> {
  using T = recordings::disk::AudioExtent;
  static constexpr std::string_view name = "AudioExtent";
  static constexpr auto fields = std::make_tuple(field("sequence", &T::sequence), field("byte_offset", &T::byte_offset),
                                                 field("byte_length", &T::byte_length));
};
}  // namespace base::json
