/*
 * Checks the trace functions against a fake clock, so that elapsed times are exact numbers. The
 * tests add marks, counters and details through the public calls and look at the result through
 * `snapshot`. Two tests also lock the registry and reach into its map, to fill a trace's details
 * and to count traces. Those locks must not be held across a call to the trace functions, which
 * take the same mutex.
 */
#include "apps/api/latency/trace.h"

#include <gtest/gtest.h>

#include "base/clock_fake.h"
#include "base/json/writer.h"

namespace latency {
namespace {

using namespace std::chrono_literals;

class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock->advance(std::chrono::hours(1));  // room before "now" for marks in the past
  }

  // Reduces a snapshot to pairs of stage and elapsed milliseconds in stored order, so a test can
  // compare names, times and order at once.
  std::vector<std::pair<std::string, std::uint64_t>> events(const base::Uuid& recording) {
    std::vector<std::pair<std::string, std::uint64_t>> out;
    auto snap = snapshot(registry, recording);
    for (const auto& e : snap["events"]) out.emplace_back(e["stage"], e["elapsed_ms"]);
    return out;
  }

  // Declared before `registry`, which is initialised from it and shares it, so advancing this
  // clock moves the time the traces see.
  std::shared_ptr<base::FakeClock> clock = std::make_shared<base::FakeClock>();
  Registry registry{clock};
  base::Uuid id = base::Uuid::v4();
};

TEST_F(TraceTest, SnapshotShape) {
  EXPECT_TRUE(snapshot(registry, id).is_null());
  EXPECT_TRUE(snapshot(registry, id).is_null());  // reading creates nothing
  mark(registry, id, "first_audio");
  // 1500 microseconds are recorded as 1 ms, since fractions are dropped.
  clock->advance(1500us);
  mark(registry, id, "stop_accepted");
  detail(registry, id, "mode", "super");
  EXPECT_EQ(base::json::dump(snapshot(registry, id)),
            R"({"details":{"mode":"super"},"events":[{"elapsed_ms":0,"stage":"first_audio"},{"elapsed_ms":1,"stage":"stop_accepted"}],"recording_id":")" +
                id.to_string() +
                R"(","scope":"monotonic native stages; paste_sent is not target acknowledgment","stop_elapsed_ms":1})");
}

// The trace starts at the first mark, so the stop through `mark` 10 ms later gives 10, and the
// next one at 20 does not replace it. The stop through `mark_since` sets nothing, yet all three
// remain as events.
TEST_F(TraceTest, StopMarkKeepsTheFirstAndOnlyFromMark) {
  clock->advance(10ms);
  mark_since(registry, id, "stop_accepted", clock->now());
  EXPECT_TRUE(snapshot(registry, id)["stop_elapsed_ms"].is_null());
  clock->advance(10ms);
  mark(registry, id, "stop_accepted");
  clock->advance(10ms);
  mark(registry, id, "stop_accepted");
  EXPECT_EQ(snapshot(registry, id)["stop_elapsed_ms"], 10);  // the trace began with the first mark
  EXPECT_EQ(events(id).size(), 3u);
}

TEST_F(TraceTest, MarkSinceKeepsTimeOrderAndClampsBeforeStart) {
  mark(registry, id, "a");  // start = now, elapsed 0
  clock->advance(100ms);
  mark(registry, id, "c");
  mark_since(registry, id, "b", clock->now() - 50ms);
  // Ten seconds ago lies before the start, so the elapsed time becomes 0; the event goes after
  // "a", which has the same time.
  mark_since(registry, id, "early", clock->now() - 10s);
  EXPECT_EQ(events(id), (std::vector<std::pair<std::string, std::uint64_t>>{{"a", 0}, {"early", 0}, {"b", 50}, {"c", 100}}));
}

TEST_F(TraceTest, BeginMovesTheStartOfAnEmptyTraceOnly) {
  // The trace is new and empty, so its start moves back 300 ms and the mark that follows reads
  // 300.
  begin(registry, id, "shortcut_pressed", clock->now() - 300ms);
  mark(registry, id, "start_requested");
  EXPECT_EQ(events(id), (std::vector<std::pair<std::string, std::uint64_t>>{{"shortcut_pressed", 0}, {"start_requested", 300}}));
  // This instant is 200 ms before the start, so it is clamped to 0 and placed after the first
  // event with that time.
  begin(registry, id, "shortcut_pressed", clock->now() - 500ms);  // has events: the start stays
  EXPECT_EQ(events(id).front(), (std::pair<std::string, std::uint64_t>{"shortcut_pressed", 0}));
  EXPECT_EQ(events(id).size(), 3u);
}

TEST_F(TraceTest, WallClockWindow) {
  mark(registry, id, "start");
  clock->advance(60s);
  // The trace started 60 s before this time, so a wall time 59 s back lands at 1000 ms. The one
  // 500 ms ahead is clamped to now, 60000 ms. The other three fall outside the window or are NaN,
  // and leave no event.
  const double now_ms = static_cast<double>(clock->unix_ms());
  mark_at_wall(registry, id, "ahead_too_far", now_ms + 1500);
  mark_at_wall(registry, id, "behind_too_far", now_ms - 61000);
  mark_at_wall(registry, id, "nan", std::nan(""));
  mark_at_wall(registry, id, "ahead", now_ms + 500);
  mark_at_wall(registry, id, "behind", now_ms - 59000);
  EXPECT_EQ(events(id), (std::vector<std::pair<std::string, std::uint64_t>>{{"start", 0}, {"behind", 1000}, {"ahead", 60000}}));
}

TEST_F(TraceTest, CountersAndDetailsAreCheckedAndBounded) {
  // Each of these calls fails on its name, type or value. The null snapshot afterwards shows that
  // none of them created a trace.
  count(registry, id, "not_a_counter");
  detail(registry, id, "mode", "fast");
  detail(registry, id, "mode", 1);
  detail(registry, id, "audio_ctx", -1);
  detail(registry, id, "audio_ctx", 1.5);
  detail(registry, id, "no_timestamps", "true");
  detail(registry, id, "panel_listening_via", "event");
  EXPECT_TRUE(snapshot(registry, id).is_null());

  count(registry, id, "inference_calls");
  count(registry, id, "inference_calls");
  detail(registry, id, "audio_ctx", 7);
  detail(registry, id, "no_timestamps", true);
  detail(registry, id, "mode", "command");
  auto d = snapshot(registry, id)["details"];
  EXPECT_EQ(d["inference_calls"], 2);
  EXPECT_EQ(d["audio_ctx"], 7);
  EXPECT_EQ(d["no_timestamps"], true);
  EXPECT_EQ(d["mode"], "command");

  {
    // Writes to the map directly to reach states that would take too many calls. The four details
    // set so far and this counter make 5, and 27 fillers bring the map to its bound of 32. The
    // scope ends before `count`, which locks the same mutex.
    std::lock_guard g(registry.mutex);
    auto& details = registry.traces[id].details;
    details["final_inference_calls"] = UINT64_MAX;
    for (int i = 0; details.size() < kMaxDetails; ++i) details["filler" + std::to_string(i)] = i;
  }
  // Already at the maximum, so it stays there instead of wrapping to 0.
  count(registry, id, "final_inference_calls");
  count(registry, id, "preview_inference_calls");  // a new name: no room
  detail(registry, id, "mode", "regular");         // an existing name still updates
  d = snapshot(registry, id)["details"];
  EXPECT_EQ(d["final_inference_calls"], UINT64_MAX);
  EXPECT_FALSE(d.contains("preview_inference_calls"));
  EXPECT_EQ(d["mode"], "regular");
}

TEST_F(TraceTest, BoundsOnEventsAndTraces) {
  // One mark more than the bound: "m0" is dropped and "m1" becomes the first.
  for (int i = 0; i < 257; ++i) mark(registry, id, "m" + std::to_string(i));
  auto e = events(id);
  EXPECT_EQ(e.size(), 256u);
  EXPECT_EQ(e.front().first, "m1");

  std::vector<base::Uuid> ids{id};
  for (int i = 1; i < 64; ++i) {
    // Gives the traces different start times, so that `id`, made before the clock moved, is the
    // single oldest.
    clock->advance(1ms);
    ids.push_back(base::Uuid::v4());
    mark(registry, ids.back(), "x");
  }
  mark(registry, ids[5], "again");  // a known recording evicts nothing
  EXPECT_FALSE(snapshot(registry, id).is_null());
  auto newcomer = base::Uuid::v4();
  mark(registry, newcomer, "x");  // the 65th: the oldest start goes
  EXPECT_TRUE(snapshot(registry, id).is_null());
  EXPECT_FALSE(snapshot(registry, ids[1]).is_null());
  EXPECT_FALSE(snapshot(registry, newcomer).is_null());
  // Taken only after the last `snapshot`, which needs the same mutex.
  std::lock_guard g(registry.mutex);
  EXPECT_EQ(registry.traces.size(), 64u);
}

}  // namespace
}  // namespace latency
