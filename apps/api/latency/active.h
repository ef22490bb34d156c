// The measurement of each job while it is processed: one active record per recording, advanced by
// the stores and the pipeline at fixed points and flushed into the measurement file with stage
// durations derived from the recording's latency trace. At most 64 active records. Best effort:
// nothing is reported to callers. Locks: the file lock before the active table; the trace
// registry's lock is never held with either. Blocks on file I/O; any thread.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "apps/api/latency/measurements.h"
#include "apps/api/latency/trace.h"
#include "apps/api/transcription/job.h"

namespace latency::measurements {

inline constexpr std::size_t kMaxActive = 64;

struct Active {
  std::filesystem::path path;
  Record record;
};

// The active measurements of one service, by recording.
struct ActiveTable {
  std::mutex mutex;
  std::unordered_map<base::Uuid, Active> entries;
};

}  // namespace latency::measurements

namespace latency {

// One service's latency state: its traces and the measurements of the jobs it is processing.
struct Tracker {
  explicit Tracker(std::shared_ptr<base::Clock> clock) : traces(std::move(clock)) {}
  Registry traces;
  measurements::ActiveTable active;
};

}  // namespace latency

namespace latency::measurements {

// Creates the job's active measurement (attempt 0, pending), replacing the recording's previous one,
// after trimming the recording's trace to its capture phase. Writes nothing.
void register_job(Tracker& tracker, const transcription::Job& job, const std::filesystem::path& path);
// Registers unless the recording's active measurement already belongs to this job.
void ensure_registered(Tracker& tracker, const transcription::Job& job, const std::filesystem::path& path);
// A new provider attempt (numbered from 1): warm "unknown", outcome "pending".
void start_attempt(Tracker& tracker, const transcription::Job& job, std::uint64_t attempt);
void set_warm(Tracker& tracker, const base::Uuid& recording_id, Warm warm);
// The job's new status was stored: sets the attempt's outcome and flushes; a job queued again has
// its trace trimmed and "job_durable" marked, so its next attempt is measured afresh.
void save_job(Tracker& tracker, const transcription::Job& job, const std::filesystem::path& path);
// Derives the stage durations from the trace and merges the record into its file.
void flush(Tracker& tracker, const base::Uuid& recording_id);
// Removes those recordings' records from the file and their active measurements; an empty list
// removes all.
void erase(Tracker& tracker, const std::filesystem::path& path, const std::vector<base::Uuid>& recording_ids);
// Trims the recording's trace to its capture-phase marks and its "mode" detail.
void retain_capture(Tracker& tracker, const base::Uuid& recording_id);

// The stage durations a trace yields for a record of `provider` with `outcome`.
StageMap<std::uint64_t> stages_of(const std::vector<Event>& events, const std::map<std::string, base::json::Value>& details,
                                  transcription::ProviderId provider, Outcome outcome);

}  // namespace latency::measurements
