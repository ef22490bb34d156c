// Speculative drafts: while the user speaks in a Super mode with `process_while_speaking`, the
// desktop offers snapshots of the attempt built from the live preview; once the release has been
// caught up (120 ms after it), the latest snapshot is run as a draft. When the final run begins it
// takes the draft: reused when the final text and settings are the same (exact, even while the draft
// still runs) or differ only by one finished sentence-ending mark that the finished draft already
// has. A history of the last 10 dictations switches drafting off when drafts are rarely usable.
//
// Memory only, at most 16 recordings, each dropped after an hour. Each draft and each release
// catch-up runs on a thread owned here; dropping an entry stops its draft, and destruction stops
// and joins everything. The entries lock is held for map operations only, never across a model
// call. Any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "apps/api/cleanup/interfaces/processor.h"
#include "apps/api/cleanup/modes/attempt.h"
#include "apps/api/cleanup/modes/request_outcome.h"
#include "apps/api/latency/active.h"
#include "apps/api/transcription/vocabulary.h"
#include "base/clock.h"
#include "base/uuid.h"

namespace cleanup::modes::speculative {

inline constexpr std::chrono::seconds kEntryLifetime{3600};
inline constexpr std::size_t kMaxEntries = 16;
inline constexpr std::chrono::milliseconds kCatchUp{120};
inline constexpr std::size_t kMinPreviewBytes = 12;  // after trimming white space
inline constexpr std::size_t kMaxPreviewBytes = 20'000;
inline constexpr std::size_t kMaxKeyBytes = 100'000;
inline constexpr std::size_t kHistory = 10;

// The compact JSON of [profile, context, raw, vocabulary, prompt version]; equal keys mean the same
// settings and text. None when a part cannot be written.
std::optional<std::string> key_with_raw(const ProcessingAttempt& attempt, const transcription::Vocabulary& vocabulary,
                                        std::string_view raw);
std::optional<std::string> key(const ProcessingAttempt& attempt, const transcription::Vocabulary& vocabulary);

// Whether a draft of `raw` under `draft_key` could serve the final attempt (for the history only):
// the final text is `raw` or `raw` plus one of ".", "!", "?", with the same settings.
bool could_reuse(std::string_view draft_key, std::string_view raw, const ProcessingAttempt& final_attempt,
                 const transcription::Vocabulary& vocabulary);

class Drafts {
 public:
  // `latency` may be null (no latency details are recorded then).
  Drafts(std::shared_ptr<base::Clock> clock, std::shared_ptr<latency::Tracker> latency);
  ~Drafts();
  Drafts(const Drafts&) = delete;
  Drafts& operator=(const Drafts&) = delete;

  // Opens the recording's entry (nothing when it has one), after dropping entries an hour old and,
  // when 16 remain, the oldest.
  void begin(const base::Uuid& recording);
  // Keeps the latest usable snapshot; starts the draft at once when the release was caught up.
  // Unusable offers are dropped silently.
  void offer(const base::Uuid& recording, ProcessingAttempt attempt, transcription::Vocabulary vocabulary,
             std::shared_ptr<Processor> processor);
  // Marks the release once and schedules `catch_up` 120 ms later on the clock.
  void release(const base::Uuid& recording, std::shared_ptr<Processor> processor);
  // Marks the release caught up and starts the draft from the stored snapshot.
  void catch_up(const base::Uuid& recording, std::shared_ptr<Processor> processor);
  // Removes the entry and hands over its draft when the final attempt may reuse it.
  std::optional<TakenDraft> take(const base::Uuid& recording, const ProcessingAttempt& final_attempt,
                                 const transcription::Vocabulary& vocabulary);
  void discard(const base::Uuid& recording);
  void clear();

  bool worthwhile() const;
  void observe(bool reusable);

  // The recordings with an entry, whether its release has been caught up, whether a draft was
  // started for one and whether that draft has its outcome (for inspection).
  std::size_t size() const;
  bool has_entry(const base::Uuid& recording) const;
  bool caught_up(const base::Uuid& recording) const;
  bool draft_started(const base::Uuid& recording) const;
  bool draft_finished(const base::Uuid& recording) const;

 private:
  struct Entry;
  struct Candidate;
  struct Snapshot;
  struct Channel;
  class Pending;

  void start(Entry& entry, const base::Uuid& recording, std::shared_ptr<Processor> processor, bool worthwhile);
  void detail(const base::Uuid& recording, std::string_view name, base::json::Value value);

  const std::shared_ptr<base::Clock> clock_;
  const std::shared_ptr<latency::Tracker> latency_;

  mutable std::mutex entries_mutex_;
  std::map<base::Uuid, std::unique_ptr<Entry>> entries_;

  mutable std::mutex history_mutex_;
  std::vector<bool> history_;  // oldest first

  // Release catch-ups; finished ones are joined at the next release, the rest on destruction.
  struct CatchUp;
  std::mutex catch_ups_mutex_;
  std::vector<std::unique_ptr<CatchUp>> catch_ups_;
};

}  // namespace cleanup::modes::speculative
