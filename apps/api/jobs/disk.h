// The file job store: one atomically written JSON file per job under `<data>/jobs`, a lazily built
// in-memory index (idempotency keys, recordings, unfinished jobs), the status transitions, and the
// change feed (a revision counter, a log of the last 256 changes and a broadcast of 32).
//
// Every job write and index change happens under the index lock, so submissions and status changes
// are serialised; `get` and `all` take no lock and see each file before or after a replacement.
// Lock order: index, then tickets or log. Blocking; any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/sync/broadcast.h"
#include "apps/api/jobs/store.h"
#include "base/clock.h"

namespace jobs::disk {

inline constexpr std::size_t kChangeLogCapacity = 256;
inline constexpr std::size_t kBroadcastCapacity = 32;
inline constexpr std::size_t kMaxRequestBytes = 131'072;
inline constexpr std::size_t kMaxJobBytes = 4'194'304;
inline constexpr std::size_t kMaxModelBytes = 256;

// A queue ticket or storage reservation: its place is given back when the last copy is dropped.
using Hold = std::shared_ptr<void>;

// Whether a work-queue ticket may be refused when the queue is full; jobs reopened from disk bypass
// the limit. The work account's own flag mirrors this one, so the store needs no limits header.
enum class QueueLimit : bool { applies, bypassed };

// What the store needs from its neighbours; the opener wires them. An empty function means the
// neighbour is absent (no work account, no budget, no measurements).
struct Links {
  // Fails unless the recording's audio is saved (the recording store's `audio`); error unchanged.
  std::function<Result<void>(const base::Uuid& recording_id)> audio_saved;
  // A work-queue ticket; while the limit applies, it may refuse when the queue is full.
  std::function<Result<Hold>(QueueLimit limit)> queue;
  // A storage reservation of `bytes` for the file at `key`.
  std::function<Result<Hold>(const std::filesystem::path& key, std::uint64_t bytes)> reserve;
  // A new job became durable (register its measurement).
  std::function<void(const transcription::Job& job, const std::filesystem::path& latency)> registered;
  // A named stage of a recording's trace happened now.
  std::function<void(const base::Uuid& recording_id, std::string_view name)> mark;
  // Store the job's measurement in the latency file.
  std::function<void(const transcription::Job& job, const std::filesystem::path& latency)> measure;
  // Removes and returns the silence-trimming summary recorded for the recording, if any.
  std::function<std::optional<transcription::AudioPreparation>(const base::Uuid& recording_id)> take_preparation;
  // Synchronised data changed (a job was published).
  std::function<void()> changed;
};

struct Limits {
  std::uint64_t max_unfinished = 8;  // QUILLO_DEVICE_MAX_PENDING_JOBS
  std::uint64_t max_jobs = 10'000;   // QUILLO_MAX_JOBS
};

// Milliseconds since the Unix epoch on `clock`, 0 before the epoch.
std::uint64_t now(const base::Clock& clock);
// "interrupted", not retryable: the automatic retries of a job were canceled.
transcription::ApiError canceled_error();
// The canceled-retry error's message, shared with the worker's own refusal.
inline constexpr std::string_view kCanceledMessage = "Transcription retry canceled; saved audio is retained.";

bool unfinished(const transcription::JobStatus& status);

struct Index {
  std::unordered_map<base::Uuid, base::Uuid> by_key;  // idempotency key -> job id
  std::unordered_map<base::Uuid, base::Uuid> by_id;   // job id -> recording id
  std::set<std::pair<std::uint64_t, base::Uuid>> unfinished;

  void record(const transcription::Job& job);
};

// A job file that could not be read, set aside so that one bad file does not stop the store.
struct SetAside {
  std::filesystem::path from;
  std::filesystem::path to;
};

// Whether a status change also cancels the job's automatic retries (a user's cancel request).
enum class Cancel : bool { no, yes };

class FileJobStore final : public JobStore {
 public:
  // Creates `dir` private. The store starts at revision 0 with no index.
  static Result<std::shared_ptr<FileJobStore>> open(const std::filesystem::path& dir, Limits limits, Links links,
                                                    std::shared_ptr<base::Clock> clock);

  std::filesystem::path latency_path() const override;
  Result<transcription::Job> submit(const transcription::TranscriptionRequest& request) override;
  Result<transcription::Job> get(const base::Uuid& id) const override;
  Result<transcription::Job> set_status(const base::Uuid& id, const transcription::JobStatus& status) override;
  Result<std::vector<transcription::Job>> recoverable() override;

  // Every job file, sorted by (created_at_ms, id). A file `<uuid>.json` that cannot be read or
  // parsed is renamed to `<uuid>.json.unreadable` and left out (see `set_aside`); other names are
  // ignored. A listing failure is the storage error.
  Result<std::vector<transcription::Job>> all() const;
  std::filesystem::path path(const base::Uuid& id) const;
  const std::filesystem::path& dir() const { return dir_; }
  void measure(const transcription::Job& job) const;

  // The one way a stored job changes after submission: transition rules, cancellation, the 4 MiB
  // cap, then the atomic rewrite and the change feed.
  Result<transcription::Job> change_status(const base::Uuid& id, transcription::JobStatus status,
                                           std::optional<transcription::RecognitionRecovery> recovery, Cancel cancel);

  // Nothing: the caller must reload every job. Otherwise the current revision and the jobs changed
  // after `since`, oldest first. Never blocks for long.
  std::optional<std::pair<std::uint64_t, std::vector<transcription::Job>>> changes_since(std::uint64_t since) const;
  std::uint64_t revision() const { return revision_.load(std::memory_order_acquire); }
  base::sync::Broadcast<transcription::Job>::Receiver subscribe() { return changes_.subscribe(); }

  // Files set aside by listings of this store, for diagnostics.
  std::vector<SetAside> set_aside() const;

  // Marks the change feed invalid when it ends, whether the deletion it guards succeeded or not.
  class SourceInvalidation {
   public:
    explicit SourceInvalidation(FileJobStore& store) : store_(&store) {}
    SourceInvalidation(const SourceInvalidation&) = delete;
    SourceInvalidation& operator=(const SourceInvalidation&) = delete;
    ~SourceInvalidation();

   private:
    FileJobStore* store_;
  };

  // Work done under the index lock by deletions. `jobs` are all stored jobs, read under the lock.
  class Locked {
   public:
    const std::vector<transcription::Job>& jobs() const { return jobs_; }
    // Forgets the in-memory index; the next operation rebuilds it from the files.
    void drop_index();
    // Removes the job's file (storage error on failure).
    Result<void> remove(const base::Uuid& id);
    FileJobStore& store() { return store_; }

   private:
    friend class FileJobStore;
    Locked(FileJobStore& store, std::vector<transcription::Job> jobs) : store_(store), jobs_(std::move(jobs)) {}
    FileJobStore& store_;
    std::vector<transcription::Job> jobs_;
  };
  // Waits for the index lock, reads every job and runs `work` with them, still under the lock.
  template <class R>
  Result<R> with_locked(const std::function<Result<R>(Locked&)>& work) {
    std::lock_guard g(index_mutex_);
    auto jobs = all();
    if (!jobs) return std::unexpected(std::move(jobs).error());
    Locked locked(*this, std::move(*jobs));
    return work(locked);
  }

  // Deletes a recording through `remove` unless one of its jobs is unfinished, holding the index
  // lock across the check and the removal so no job for it can be submitted in between.
  Result<void> delete_recording(const base::Uuid& recording_id, const std::function<Result<void>()>& remove);

 private:
  FileJobStore(std::filesystem::path dir, Limits limits, Links links, std::shared_ptr<base::Clock> clock);

  Result<void> ensure_index();
  void drop_index_locked();
  void record_change(const transcription::Job& job);
  void publish(const transcription::Job& job);
  void release_ticket(const base::Uuid& id);
  Result<transcription::Job> change_status_locked(const base::Uuid& id, transcription::JobStatus status,
                                                  std::optional<transcription::RecognitionRecovery> recovery,
                                                  Cancel cancel);

  const std::filesystem::path dir_;
  const Limits limits_;
  const Links links_;
  const std::shared_ptr<base::Clock> clock_;

  base::sync::Broadcast<transcription::Job> changes_{kBroadcastCapacity};

  std::mutex index_mutex_;
  std::optional<Index> index_;

  std::mutex tickets_mutex_;
  std::map<base::Uuid, Hold> tickets_;

  std::atomic<std::uint64_t> revision_{0};
  std::atomic<std::uint64_t> invalidated_{0};
  mutable std::mutex log_mutex_;
  std::deque<std::pair<std::uint64_t, transcription::Job>> log_;

  mutable std::mutex aside_mutex_;
  mutable std::vector<SetAside> aside_;
};

}  // namespace jobs::disk
