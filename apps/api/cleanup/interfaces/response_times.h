// Recent response times of each text model, kept apart for fast and normal processing: the last 20
// whole-millisecond samples per key, oldest first. The hedged generation fills it and its fallback
// wait reads it. Lives in memory only, so it starts empty at every launch. Any thread; the lock is
// held only to copy one key's samples or append one.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "apps/api/transcription/request.h"

namespace cleanup {

class ResponseTimes {
 public:
  static constexpr std::size_t kRing = 20;

  // The compact JSON of [selection, fast], e.g. [{"provider":"grok","model":"grok-4.3"},true].
  static std::string key(const transcription::ModelSelection& selection, bool fast);

  // Appends one sample under (selection, fast), dropping the oldest once 20 are held.
  void record(const transcription::ModelSelection& selection, bool fast, std::uint64_t ms);
  // The samples of (selection, fast), oldest first; empty when none were recorded.
  std::vector<std::uint64_t> samples(const transcription::ModelSelection& selection, bool fast) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::deque<std::uint64_t>, std::less<>> rings_;
};

// The process's one table, created empty on first use; every text client hands out this one.
std::shared_ptr<ResponseTimes> response_times();

}  // namespace cleanup
