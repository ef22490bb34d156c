/*
 * Records timing marks, counters and details per recording and turns a trace into JSON on request.
 * Calls that write reach their trace through `find_or_create`, which makes it on first use and
 * evicts another when the table is full. `begin` and `mark_at_wall` both end in `mark_since`,
 * which inserts by time, while `mark` appends at the current time. The registry mutex is not
 * recursive, so a function must release it before calling another that locks. Counter and detail
 * names are checked before the lock, so a refused call creates no trace.
 */
#include "apps/api/latency/trace.h"

#include <algorithm>
#include <cmath>

#include "apps/api/desktop_settings/catalog.h"

namespace latency {
namespace {

constexpr std::string_view kCounters[] = {
    "inference_calls",        "final_inference_calls",      "preview_inference_calls",
    "recognition_cache_hits", "recognition_loop_retried",   "recognition_loop_detected",
    "recognition_loop_collapsed", "mode_draft_requests",    "mode_release_draft_requests",
};

constexpr std::string_view kIntegerDetails[] = {
    "audio_ctx",           "prepared_bytes",          "final_window_ms",
    "silence_input_ms",    "silence_output_ms",       "silence_removed_ms",
    "silence_prepare_ms",  "silence_input_bytes",     "silence_output_bytes",
    "cloud_upload_bytes",  "mode_draft_age_ms",       "mode_draft_input_bytes",
    "mode_final_input_bytes", "mode_draft_shared_prefix_bytes", "preview_tail_ms_at_stop",
    "committed_bytes_at_final",
};

// A detail whose value must be one of a closed list of strings, compared exactly.
struct TextDetail {
  std::string_view name;
  std::vector<std::string_view> values;
};

const TextDetail kTextDetails[] = {
    {"mode", {"regular", "super", "command"}},
    {"backend", {"cpu", "cuda", "metal", "vulkan"}},
    {"microphone", {"built_in_for_bluetooth"}},
    {"cloud_upload", {"prepared_16k_mono", "original"}},
    {"mode_draft_miss", {"disabled", "interrupted", "no_candidate", "input_changed", "settings_changed"}},
    {"mode_draft_failed", {"chosen_model"}},
    {"mode_draft_skipped", {"rarely_reused"}},
    {"mode_draft_reuse_match", {"exact", "sentence_ending"}},
    {"preview_retention", {"quiet_tail", "window_changed", "final_window_matches", "tail_not_proven_quiet"}},
};

bool contains(auto&& list, std::string_view name) {
  return std::find(std::begin(list), std::end(list), name) != std::end(list);
}

// Decides by name first, then by type and value. An integer detail may be held signed or unsigned,
// but a negative or fractional number is refused, as is a name on no list.
bool accepted(std::string_view name, const base::json::Value& v) {
  if (contains(kIntegerDetails, name))
    return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
  if (name == "no_timestamps") return v.is_boolean();
  if (!v.is_string()) return false;
  const auto& text = v.get_ref<const std::string&>();
  // The allowed values are the ids in the settings catalog, looked up at each call rather than
  // listed here.
  if (name == "model") {
    for (const auto& m : desktop_settings::catalog::models())
      if (m.id == text) return true;
    return false;
  }
  for (const auto& d : kTextDetails)
    if (d.name == name) return contains(d.values, text);
  return false;
}

// Under the registry lock.
Trace& find_or_create(Registry& r, const base::Uuid& id) {
  // Eviction happens only for an unknown id, and before the insert, so this function never takes
  // the map past `kMaxTraces`. The victim is the trace with the earliest start, even if it was
  // marked a moment ago.
  if (r.traces.size() >= kMaxTraces && !r.traces.count(id)) {
    auto oldest = r.traces.begin();
    for (auto it = r.traces.begin(); it != r.traces.end(); ++it)
      if (it->second.start < oldest->second.start) oldest = it;
    r.traces.erase(oldest);
  }
  auto it = r.traces.find(id);
  // A new trace starts now, so a first `mark` gets an elapsed time of 0 under a clock that has not
  // moved.
  if (it == r.traces.end()) it = r.traces.emplace(id, Trace{r.clock->now(), std::nullopt, {}, {}}).first;
  return it->second;
}

// Must run before an insert position is looked up, since erasing from the vector invalidates its
// iterators.
void make_room(Trace& t) {
  if (t.events.size() >= kMaxEvents) t.events.erase(t.events.begin());
}

// A full map refuses new names but still updates known ones, so an existing counter goes on
// counting. Unlike events, nothing is evicted here.
void store_detail(Trace& t, std::string_view name, base::json::Value value) {
  auto key = std::string(name);
  if (t.details.size() >= kMaxDetails && !t.details.count(key)) return;
  t.details[key] = std::move(value);
}

}  // namespace

std::uint64_t whole_ms(base::Clock::Duration d) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  if (ns <= 0) return 0;
  auto n = static_cast<std::uint64_t>(ns);
  // Whole seconds and the remainder are converted apart: 2345678901 ns gives 2 x 1000 + 345 = 2345
  // ms.
  return n / 1'000'000'000 * 1000 + n % 1'000'000'000 / 1'000'000;
}

void mark(Registry& r, const base::Uuid& recording, std::string_view stage) {
  std::lock_guard g(r.mutex);
  Trace& t = find_or_create(r, recording);
  // The clock is read under the lock, so marks from several threads are appended in the order of
  // their times.
  std::uint64_t elapsed = whole_ms(r.clock->now() - t.start);
  // Only the first stop counts; later ones are still added as events.
  if (stage == "stop_accepted" && !t.stop_elapsed_ms) t.stop_elapsed_ms = elapsed;
  make_room(t);
  t.events.push_back(Event{std::string(stage), elapsed});
}

void mark_since(Registry& r, const base::Uuid& recording, std::string_view stage, base::Clock::Instant at) {
  std::lock_guard g(r.mutex);
  Trace& t = find_or_create(r, recording);
  std::uint64_t elapsed = at < t.start ? 0 : whole_ms(at - t.start);
  make_room(t);
  // `upper_bound` places the event after those with the same elapsed time, so equal times keep
  // their order of arrival. With events at 0 and 100, one at 50 goes between them.
  auto pos = std::upper_bound(t.events.begin(), t.events.end(), elapsed,
                              [](std::uint64_t e, const Event& ev) { return e < ev.elapsed_ms; });
  t.events.insert(pos, Event{std::string(stage), elapsed});
}

void begin(Registry& r, const base::Uuid& recording, std::string_view stage, base::Clock::Instant at) {
  {
      std::lock_guard g(r.mutex);
    Trace& t = find_or_create(r, recording);
    // The start may move back only while there are no events, because stored elapsed times are
    // relative to it and would become wrong.
    if (t.events.empty()) t.start = std::min(t.start, at);
  }
  // The inner scope has released the mutex by now; `mark_since` locks it again and would deadlock
  // otherwise.
  mark_since(r, recording, stage, at);
}

void mark_at_wall(Registry& r, const base::Uuid& recording, std::string_view stage, double wall_ms) {
  const auto& clock = r.clock;
  auto since_epoch = clock->system_now().time_since_epoch();
  if (since_epoch.count() < 0) return;
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  double now_ms = (static_cast<double>(ns / 1'000'000'000) + static_cast<double>(ns % 1'000'000'000) / 1e9) * 1000.0;
  double age = now_ms - wall_ms;
  // A wall time 59 s ago gives an age of 59000 and passes; one 1.5 s ahead gives -1500 and is
  // dropped. The check also keeps the conversion to nanoseconds below far within range.
  if (!(age >= -1000.0 && age <= 60000.0)) return;  // also refuses NaN
  // A time up to one second ahead has a negative age, which becomes 0, so the mark lands on the
  // present.
  auto back = std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(std::max(age, 0.0) / 1000.0 * 1e9)));
  auto now = clock->now();
  // Avoids an instant before the monotonic clock's epoch, which is possible soon after that epoch.
  if (now.time_since_epoch() < back) return;
  mark_since(r, recording, stage, now - back);
}

void count(Registry& r, const base::Uuid& recording, std::string_view counter) {
  if (!contains(kCounters, counter)) return;
  std::lock_guard g(r.mutex);
  Trace& t = find_or_create(r, recording);
  std::uint64_t next = 1;
  if (auto it = t.details.find(std::string(counter)); it != t.details.end()) {
    const auto& v = it->second;
    // Saturates at the maximum instead of wrapping to 0. A signed value from zero up continues as
    // unsigned; anything else under this name restarts at 1.
    if (v.is_number_unsigned()) next = v.get<std::uint64_t>() == UINT64_MAX ? UINT64_MAX : v.get<std::uint64_t>() + 1;
    else if (v.is_number_integer() && v.get<std::int64_t>() >= 0) next = static_cast<std::uint64_t>(v.get<std::int64_t>()) + 1;
  }
  store_detail(t, counter, base::json::Value(next));
}

void detail(Registry& r, const base::Uuid& recording, std::string_view name, base::json::Value value) {
  if (!accepted(name, value)) return;
  std::lock_guard g(r.mutex);
  store_detail(find_or_create(r, recording), name, std::move(value));
}

base::json::Value snapshot(Registry& r, const base::Uuid& recording) {
  std::lock_guard g(r.mutex);
  auto it = r.traces.find(recording);
  // Looks up with `find` rather than `find_or_create`, so reading neither creates a trace nor
  // evicts one.
  if (it == r.traces.end()) return nullptr;
  const Trace& t = it->second;
  base::json::Value events = base::json::Value::array();
  for (const auto& e : t.events) events.push_back({{"elapsed_ms", e.elapsed_ms}, {"stage", e.stage}});
  base::json::Value details = base::json::Value::object();
  for (const auto& [k, v] : t.details) details[k] = v;
  base::json::Value out = base::json::Value::object();
  out["details"] = std::move(details);
  out["events"] = std::move(events);
  out["recording_id"] = recording.to_string();
  out["scope"] = "monotonic native stages; paste_sent is not target acknowledgment";
  out["stop_elapsed_ms"] = t.stop_elapsed_ms ? base::json::Value(*t.stop_elapsed_ms) : base::json::Value(nullptr);
  return out;
}

}  // namespace latency
