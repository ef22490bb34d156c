/*
 * Turns the marks in a recording's trace into stage durations and merges them into the
 * measurements file. A job is registered as the active entry of its recording, later calls adjust
 * that entry, and flush combines it with the trace and the stored record. Traces, active entries
 * and the file each have their own lock. Where the disk lock and the table lock are held together,
 * the disk lock is taken first; the trace lock is released before another is taken.
 */
#include "apps/api/latency/active.h"

#include <algorithm>
#include <unordered_map>

#include "apps/api/latency/trace.h"
#include "base/sha256.h"

namespace latency::measurements {
namespace {

// The floating panel's marks belong to the capture too: it shows the microphone opening before any
// job exists, and a trim at the job's registration that dropped them left no trace of them to read.
constexpr std::string_view kCaptureMarks[] = {
    "shortcut_pressed",       "start_requested",       "capture_requested",          "capture_started",
    "first_audio",            "first_audio_saved",     "stop_accepted",              "audio_durable",
    "audio_import_requested", "audio_import_lock_acquired", "audio_imported",        "import_budget_requested",
    "import_budget_acquired", "panel_opening",         "panel_opening_received",     "panel_opening_painted",
    "panel_listening",        "panel_listening_received", "panel_listening_painted",
};

// The position in names is cast to ModeKind, so the names must stand in the order of the
// enumerators, counted from 0.
std::optional<ModeKind> mode_of(const base::json::Value& v) {
  if (!v.is_string()) return std::nullopt;
  const auto& names = base::json::Enum<ModeKind>::names;
  auto at = std::find(names.begin(), names.end(), v.get_ref<const std::string&>());
  if (at == names.end()) return std::nullopt;
  return static_cast<ModeKind>(at - names.begin());
}

// A -> B: the first A, then the first B at or after it in list order.
std::optional<std::uint64_t> between(const std::vector<Event>& events, std::string_view a, std::string_view b) {
  auto from = std::find_if(events.begin(), events.end(), [&](const Event& e) { return e.stage == a; });
  if (from == events.end()) return std::nullopt;
  // The scan starts at the front of the list, not at A, because time decides: with A at 100 and B
  // at 40 and 250, the 40 is passed over and the result is 150.
  for (auto it = events.begin(); it != events.end(); ++it)
    if (it->stage == b && it->elapsed_ms >= from->elapsed_ms) {
      std::uint64_t d = it->elapsed_ms - from->elapsed_ms;
      // An overlong duration is dropped, not capped, and no later B is tried.
      if (d > kMaxStageMs) return std::nullopt;
      return d;
    }
  return std::nullopt;
}

// Adds up the start and done pairs: 100 to 300 and 500 to 650 give 350. A done without an open
// start is ignored, and a start still open at the end gives no result, since the sum would be
// incomplete.
std::optional<std::uint64_t> local_inference(const std::vector<Event>& events) {
  std::uint64_t sum = 0;
  bool open = false, completed = false;
  std::uint64_t open_at = 0;
  for (const auto& e : events) {
    if (e.stage == "final_inference_start") {
      open = true;
      open_at = e.elapsed_ms;
    } else if (e.stage == "final_inference_done" && open) {
      // The first comparison must come first: it keeps the unsigned subtraction in the second from
      // wrapping.
      if (e.elapsed_ms < open_at || sum > UINT64_MAX - (e.elapsed_ms - open_at)) return std::nullopt;
      sum += e.elapsed_ms - open_at;
      open = false;
      completed = true;
    }
  }
  if (!completed || open || sum > kMaxStageMs) return std::nullopt;
  return sum;
}

// Paths compared component by component (a trailing separator does not count).
bool components_differ(const std::filesystem::path& a, const std::filesystem::path& b) {
  auto parts = [](const std::filesystem::path& p) {
    std::vector<std::string> out;
    // Iterating a/b/ ends with an empty part, which is skipped here. Nothing is resolved, so a/./b
    // still differs from a/b.
    for (const auto& c : p)
      if (!c.empty()) out.push_back(c.string());
    return out;
  };
  return parts(a) != parts(b);
}

}  // namespace

StageMap<std::uint64_t> stages_of(const std::vector<Event>& events,
                                  const std::map<std::string, base::json::Value>& details,
                                  transcription::ProviderId provider, Outcome outcome) {
  StageMap<std::uint64_t> out;
  // An unmeasured stage gets no key, which keeps it distinct from 0 ms and lets flush fill it from
  // the stored record.
  auto set = [&](Stage s, std::optional<std::uint64_t> v) {
    if (v) out.values[s] = *v;
  };
  // The first pair that yields a duration wins. A pair beyond kMaxStageMs counts as missing and
  // falls through to the next.
  auto readiness = between(events, "capture_requested", "first_audio");
  if (!readiness) readiness = between(events, "start_requested", "first_audio");
  if (!readiness) readiness = between(events, "shortcut_pressed", "first_audio");
  set(Stage::capture_readiness, readiness);
  set(Stage::capture_handoff, between(events, "audio_durable", "audio_import_requested"));
  set(Stage::native_import, between(events, "audio_import_requested", "audio_imported"));
  set(Stage::import_maintenance_wait, between(events, "audio_import_requested", "audio_import_lock_acquired"));
  set(Stage::import_budget_wait, between(events, "import_budget_requested", "import_budget_acquired"));
  set(Stage::queue, between(events, "job_durable", "recognition_started"));
  auto preparation = between(events, "preparation_started", "preparation_finished");
  // Without a usable pair of marks, the silence_prepare_ms detail stands in if it is a whole
  // number from 0 to kMaxStageMs. The sign is tested on the signed reading, because a negative
  // number read as unsigned becomes a huge one.
  if (!preparation) {
    auto it = details.find("silence_prepare_ms");
    if (it != details.end() && it->second.is_number_integer() && !it->second.is_number_float()) {
      bool non_negative = it->second.is_number_unsigned() || it->second.get<std::int64_t>() >= 0;
      if (non_negative && it->second.get<std::uint64_t>() <= kMaxStageMs) preparation = it->second.get<std::uint64_t>();
    }
  }
  set(Stage::preparation, preparation);
  if (provider == transcription::ProviderId::local) set(Stage::asr, local_inference(events));
  set(Stage::cloud_request, between(events, "cloud_request_started", "cloud_request_finished"));
  set(Stage::upload, between(events, "upload_started", "upload_finished"));
  if (outcome == Outcome::succeeded) set(Stage::raw_availability, between(events, "stop_accepted", "raw_result_durable"));
  set(Stage::insertion, between(events, "delivery_started", "paste_sent"));
  set(Stage::stop_to_insertion, between(events, "stop_accepted", "paste_sent"));
  return out;
}

// Clears the marks of an earlier job on the same recording. As between starts from the first A, a
// leftover mark would be measured in place of the new one.
void retain_capture(Tracker& tracker, const base::Uuid& recording_id) {
  Registry& r = tracker.traces;
  std::lock_guard g(r.mutex);
  auto it = r.traces.find(recording_id);
  if (it == r.traces.end()) return;
  Trace& t = it->second;
  std::erase_if(t.events, [](const Event& e) {
    return std::find(std::begin(kCaptureMarks), std::end(kCaptureMarks), e.stage) == std::end(kCaptureMarks);
  });
  // The mode stays because register_job looks it up after this trim.
  std::erase_if(t.details, [](const auto& kv) { return kv.first != "mode"; });
}

void register_job(Tracker& tracker, const transcription::Job& job, const std::filesystem::path& path) {
  const auto& recording = job.request.recording_id;
  retain_capture(tracker, recording);
  std::optional<ModeKind> mode;
  {
    Registry& r = tracker.traces;
    std::lock_guard g(r.mutex);
    if (auto it = r.traces.find(recording); it != r.traces.end())
      if (auto d = it->second.details.find("mode"); d != it->second.details.end()) mode = mode_of(d->second);
  }
  // With no mode in the trace, the file is searched from its end, so the last record of this
  // attempt decides; regular is the last resort.
  if (!mode) {
    auto records = read(path);
    for (auto it = records.rbegin(); it != records.rend() && !mode; ++it)
      if (it->attempt_id == job.id) mode = it->mode;
  }
  Record record;
  record.recording_id = recording;
  record.attempt_id = job.id;
  record.retry_of = job.request.retry_of_job_id;
  record.provider_attempt = 0;
  // Where the measurement was taken: this build runs on Linux.
  record.platform = Platform::linux_;
  record.provider = job.request.options.selection.provider;
  record.model_sha256 = base::sha256_hex(job.request.options.selection.model);
  record.mode = mode.value_or(ModeKind::regular);
  ActiveTable& t = tracker.active;
  std::lock_guard g(t.mutex);
  // A recording already in the table is replaced in place, so room is made only for a new one.
  if (t.entries.size() >= kMaxActive && !t.entries.count(recording)) t.entries.erase(t.entries.begin());
  t.entries[recording] = Active{path, std::move(record)};
}

// An entry of the same recording under another job id is replaced. The lock ends before
// register_job, which takes the same mutex itself.
void ensure_registered(Tracker& tracker, const transcription::Job& job, const std::filesystem::path& path) {
  {
    ActiveTable& t = tracker.active;
    std::lock_guard g(t.mutex);
    auto it = t.entries.find(job.request.recording_id);
    if (it != t.entries.end() && it->second.record.attempt_id == job.id) return;
  }
  register_job(tracker, job, path);
}

// Resets what belongs to one attempt. Durations need no reset here, since flush adds them to its
// own copy and not to the entry. The attempt number is half of the key by which flush finds the
// stored record.
void start_attempt(Tracker& tracker, const transcription::Job& job, std::uint64_t attempt) {
  ActiveTable& t = tracker.active;
  std::lock_guard g(t.mutex);
  auto it = t.entries.find(job.request.recording_id);
  if (it == t.entries.end()) return;
  it->second.record.provider_attempt = attempt;
  it->second.record.warm = Warm::unknown;
  it->second.record.outcome = Outcome::pending;
}

void set_warm(Tracker& tracker, const base::Uuid& recording_id, Warm warm) {
  ActiveTable& t = tracker.active;
  std::lock_guard g(t.mutex);
  if (auto it = t.entries.find(recording_id); it != t.entries.end()) it->second.record.warm = warm;
}

// Works on a copy, so neither the table nor the trace is locked while the file is read and
// written.
void flush(Tracker& tracker, const base::Uuid& recording_id) {
  Active copy;
  {
    ActiveTable& t = tracker.active;
    std::lock_guard g(t.mutex);
    auto it = t.entries.find(recording_id);
    if (it == t.entries.end()) return;
    copy = it->second;
  }
  {
    Registry& r = tracker.traces;
    std::lock_guard g(r.mutex);
    if (auto it = r.traces.find(recording_id); it != r.traces.end()) {
      auto stages = stages_of(it->second.events, it->second.details, copy.record.provider, copy.record.outcome);
      for (auto& [stage, ms] : stages.values) copy.record.stages_ms.values[stage] = ms;
    }
  }
  // Held until the write is done, so that reading, merging and writing are one step for other
  // holders of this lock.
  std::lock_guard disk(disk_lock());
  {
    ActiveTable& t = tracker.active;
    std::lock_guard g(t.mutex);
    // While this call waited for the disk lock, erase may have removed the entry or a new job
    // replaced it. Writing the copy then would bring back a deleted record, so the entry is looked
    // up again.
    auto it = t.entries.find(recording_id);
    if (it == t.entries.end() || it->second.record.attempt_id != copy.record.attempt_id ||
        components_differ(it->second.path, copy.path))
      return;
  }
  auto records = read(copy.path);
  for (const auto& stored : records) {
    if (stored.attempt_id != copy.record.attempt_id || stored.provider_attempt != copy.record.provider_attempt) continue;
    copy.record.mode = stored.mode;
    // Stored durations only fill gaps: a fresh 120 stays against a stored 90. The loop below is
    // the exception: where the stored record has an outcome for the stage, its 90 replaces the
    // 120.
    for (const auto& [stage, ms] : stored.stages_ms.values) copy.record.stages_ms.values.try_emplace(stage, ms);
    for (const auto& [stage, outcome] : stored.stage_outcomes.values) {
      copy.record.stage_outcomes.values[stage] = outcome;
      if (auto d = stored.stages_ms.values.find(stage); d != stored.stages_ms.values.end())
        copy.record.stages_ms.values[stage] = d->second;
    }
    break;
  }
  upsert(records, std::move(copy.record));
  // A failed write is only logged, so callers do not learn of it.
  if (auto saved = write(copy.path, records); !saved)
    base::fs::log_cause("latency measurements not saved", saved.error());
}

void save_job(Tracker& tracker, const transcription::Job& job, const std::filesystem::path& path) {
  ensure_registered(tracker, job, path);
  const auto& recording = job.request.recording_id;
  {
    ActiveTable& t = tracker.active;
    std::lock_guard g(t.mutex);
    if (auto it = t.entries.find(recording); it != t.entries.end())
      it->second.record.outcome =
          std::holds_alternative<transcription::job_status::Succeeded>(job.status) ? Outcome::succeeded : Outcome::failed;
  }
  // Comes after the outcome is set, because stages_of reports raw_availability only for a
  // succeeded job, and before the trim below, which removes marks it reads.
  flush(tracker, recording);
  if (std::holds_alternative<transcription::job_status::Queued>(job.status)) {
    retain_capture(tracker, recording);
    // Must follow the trim: job_durable is not a capture mark and would be dropped. It starts the
    // queue stage.
    mark(tracker.traces, recording, "job_durable");
  }
}

// An empty id list means all recordings measured in this file. Traces are left alone.
void erase(Tracker& tracker, const std::filesystem::path& path, const std::vector<base::Uuid>& recording_ids) {
  auto listed = [&](const base::Uuid& id) {
    return recording_ids.empty() || std::find(recording_ids.begin(), recording_ids.end(), id) != recording_ids.end();
  };
  // Covers both the file and the table, so a flush waiting for it finds its entry gone and writes
  // nothing.
  std::lock_guard disk(disk_lock());
  auto records = read(path);
  std::erase_if(records, [&](const Record& r) { return listed(r.recording_id); });
  {
    ActiveTable& t = tracker.active;
    std::lock_guard g(t.mutex);
    // Entries that write to another file stay, even if their recording is listed.
    std::erase_if(t.entries, [&](const auto& kv) { return !components_differ(kv.second.path, path) && listed(kv.first); });
  }
  if (auto saved = write(path, records); !saved)
    base::fs::log_cause("latency measurements not saved", saved.error());
}

}  // namespace latency::measurements
