// The byte and entry budget of one data folder. Before a store writes something that makes the
// data grow it reserves an upper bound of bytes under a key path; the budget grants it only while
// measured usage, every reservation still held and the new request stay within the limits.
//
// Usage comes from walking the folders. Walks are cached per folder and kept on the safe side
// between walks: everything released since a folder was measured is added to its figure (and four
// entries per release), so a reservation can be granted from the cache without a walk; a cached
// grant schedules a background re-measurement two seconds later, run by the budget's own timer
// thread, which its destructor stops and joins. `reserve` blocks on disk I/O and on other
// reservations of the same budget; every operation may be called from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "apps/api/limits/limits.h"
#include "base/sync/semaphore.h"
#include "base/sync/watch.h"
#include "base/clock.h"
#include "base/runtime/timers.h"

namespace limits::storage {

using Path = std::filesystem::path;

struct Usage {
  std::uint64_t bytes = 0;
  std::uint64_t entries = 0;
  friend bool operator==(const Usage&, const Usage&) = default;
};

// What lies strictly below each measured path: regular files' lengths (hard links once per path),
// and directory entries of every kind. Symbolic links are never followed and count 0 bytes.
using Measurement = std::map<Path, Usage>;

struct Sample {
  std::uint64_t epoch = 0;
  Usage usage;
  std::uint64_t released_bytes_mark = 0;
  std::uint64_t released_count_mark = 0;
};

struct Ledger {
  std::map<Path, Sample> samples;
  std::uint64_t released_bytes = 0;
  std::uint64_t released_count = 0;
  std::uint64_t epoch = 0;
  bool refreshing = false;
  bool refresh_again = false;

  // Stores each path's figures unless a sample from a walk at least as recent is there.
  void record(std::uint64_t epoch, std::uint64_t bytes_mark, std::uint64_t count_mark, const Measurement& m);
  // The path's last figures plus everything released since that walk started; none unmeasured.
  std::optional<Usage> bounded(const Path& path) const;
};

// True when `path` equals `prefix` or lies below it, compared component by component.
bool starts_with(const Path& path, const Path& prefix);

// Walks the paths (nested ones are covered by the walk of the path that holds them). With an
// audio folder, also totals the retained audio below it (hard links once). Blocks on disk I/O.
std::expected<Measurement, transcription::ApiError> measure(const std::vector<Path>& paths);
std::expected<std::pair<Measurement, std::uint64_t>, transcription::ApiError> measure_detail(
    const std::vector<Path>& paths, const std::optional<Path>& audio_folder);

struct StorageUsage {
  std::uint64_t data_bytes = 0;
  std::uint64_t models_bytes = 0;
  std::uint64_t state_bytes = 0;
  std::uint64_t audio_bytes = 0;
};
// The byte totals of the three folders and the retained audio of the data folder.
std::expected<StorageUsage, transcription::ApiError> usage(const Path& data, const Path& models, const Path& state);

class StorageBudget;

// A held reservation; dropping it gives its bytes back to the ledger (without a walk).
class Reservation {
 public:
  Reservation(Reservation&& other) noexcept = default;
  Reservation& operator=(Reservation&& other) noexcept;
  ~Reservation();

  const Path& key() const { return key_; }

 private:
  friend class StorageBudget;
  Reservation(Path key, std::shared_ptr<StorageBudget> budget) : key_(std::move(key)), budget_(std::move(budget)) {}
  Path key_;
  std::shared_ptr<StorageBudget> budget_;
};

class StorageBudget : public std::enable_shared_from_this<StorageBudget> {
 public:
  // Walks nothing. Upload slots: QUILLO_UPLOAD_CONCURRENCY permits, taken by the stores themselves.
  static std::shared_ptr<StorageBudget> create(Path root, const Limits& limits,
                                               std::shared_ptr<base::Clock> clock);

  const Path& root() const { return root_; }
  const std::shared_ptr<base::sync::Semaphore>& uploads() const { return uploads_; }

  // Counts a folder outside the root toward the byte total, then re-measures at once.
  void include(Path path);
  // Asks for a background re-measurement after `delay`; requests while one is pending coalesce.
  void refresh(base::Clock::Duration delay);
  void remeasure() { refresh(base::Clock::Duration::zero()); }

  // Grants `bytes` under `key`, counted against the root (and included folders) and against
  // `scope`, or refuses with a retryable "rate_limited" error. Blocks.
  std::expected<Reservation, transcription::ApiError> reserve(Path key, const Path& scope, std::uint64_t bytes);

  // Steps of `reserve`, exposed for what they decide: a grant from cached samples alone, and
  // waiting for a walk already running that covers the scope (true when it waited).
  bool admit_cached(const Path& scope, const Path& key, std::uint64_t bytes);
  bool first_walk(const Path& scope);

  std::optional<Usage> bounded(const Path& path) const;

 private:
  friend class Reservation;
  explicit StorageBudget(std::shared_ptr<base::Clock> clock);

  void release(const Path& key);
  std::uint64_t reserved_under(const Path& scope) const;  // with reservations_mutex_ held
  void refresh_walk();
  // Walks, then walks again after `delay` for as long as requests arrived meanwhile.
  void refresh_task(base::Clock::Duration delay);

  Path root_;
  Limits limits_;
  std::shared_ptr<base::Clock> clock_;
  std::shared_ptr<base::sync::Semaphore> uploads_;

  // Lock order when nested: reservations_mutex_, ledger_mutex_, included_mutex_.
  std::mutex reserve_lock_;
  std::mutex reservations_mutex_;
  std::map<Path, std::uint64_t> reservations_;
  mutable std::mutex ledger_mutex_;
  Ledger ledger_;
  mutable std::mutex included_mutex_;
  std::vector<Path> included_;

  // The epoch of the last background walk; its version counts the walks finished.
  base::sync::Watch<std::uint64_t> walked_{0};

  // Runs the delayed re-measurements with `this`: declared last, so it is stopped and joined
  // before anything a walk touches goes away. A plain member, not an optional: a walk still running
  // while the destructor joins may ask for its next walk, which the stopped timers then drop, and an
  // optional would already be empty at that moment.
  base::runtime::Timers refresher_;
};

}  // namespace limits::storage
