/*
 * Drives one Tracker through a fake clock and checks what ends up in the measurement file, in the
 * derived stage durations and in the trimmed trace. Tests that touch the file follow the
 * production order: mark the trace, register the job, start an attempt, then save or flush. The
 * trace and the active record live in the tracker, while record_stage reaches the file by path
 * alone, so several tests check that the two routes combine in one record. The duration test calls
 * stages_of directly on hand-written events and needs neither clock nor file.
 */
#include "apps/api/latency/active.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "base/clock_fake.h"
#include "base/testing/temp_dir.h"

namespace latency::measurements {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using transcription::ProviderId;

// Builds a queued job. The status matters to save_job, which treats a job saved while still queued
// as one waiting for another attempt. The ids must be valid UUID text because the parse results
// are dereferenced unchecked.
transcription::Job job(const std::string& job_id, const std::string& recording_id, ProviderId provider,
                       std::string model) {
  transcription::Job j;
  j.id = *base::Uuid::parse(job_id);
  j.request.recording_id = *base::Uuid::parse(recording_id);
  j.request.idempotency_key = *base::Uuid::parse("99999999-0000-4000-8000-000000000000");
  j.request.options.selection = {provider, std::move(model)};
  j.status = transcription::job_status::Queued{};
  return j;
}

// Reads in binary mode so that comparisons see the exact bytes; a file that cannot be opened gives
// an empty string.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ActiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path = dir / "latency.json";
  }
  void TearDown() override {
    // The empty list means every recording, so no active measurement is left when the temporary
    // directory goes.
    erase(tracker, path, {});
  }
  // Marks `stage` at `ms` on the fake clock (which only moves forward).
  void at(std::uint64_t ms, const base::Uuid& id, std::string_view stage) {
    // Advances by the target minus the time already elapsed: at(140) after at(40) moves the clock
    // 100 ms. Calls must therefore be made in ascending order of time.
    clock->advance(std::chrono::milliseconds(ms) - (clock->now() - base::Clock::Instant{}));
    mark(tracker.traces, id, stage);
  }

  // Declaration order matters here: the tracker is built from the clock, and dir from temp, so
  // each source must come first.
  std::shared_ptr<base::FakeClock> clock = std::make_shared<base::FakeClock>();
  Tracker tracker{clock};
  base::testing::TempDir temp;
  const fs::path dir = temp.path();
  fs::path path;
};

TEST_F(ActiveTest, DictationWithARetryMatchesTheGoldenFile) {
  auto j = job("0f8fad5b-d9cb-469f-a165-70867728950e", "7c9e6679-7425-40de-944b-e07fc1f90ae7", ProviderId::openai,
               "gpt-4o-transcribe");
  const auto& r = j.request.recording_id;
  at(0, r, "shortcut_pressed");
  at(40, r, "capture_requested");
  at(140, r, "first_audio");
  detail(tracker.traces, r, "mode", "super");
  at(1000, r, "stop_accepted");
  at(1010, r, "audio_durable");
  at(1030, r, "audio_import_requested");
  at(1035, r, "audio_import_lock_acquired");
  at(1050, r, "import_budget_requested");
  at(1052, r, "import_budget_acquired");
  at(1100, r, "audio_imported");
  // Registration trims the trace to its capture marks, and job_durable is not one of them, so that
  // mark has to follow this call or it would be lost.
  register_job(tracker, j, path);
  at(1120, r, "job_durable");

  // First attempt: the cloud request fails and the job is queued again.
  ensure_registered(tracker, j, path);
  start_attempt(tracker, j, 1);
  at(1150, r, "recognition_started");
  flush(tracker, r);
  at(1160, r, "preparation_started");
  at(1200, r, "preparation_finished");
  at(1210, r, "cloud_request_started");
  at(1900, r, "cloud_request_finished");
  // The status is still queued, so this ends attempt 1 and marks job_durable anew at the clock's
  // present 1900 ms. The wait before attempt 2 is thus 3900 - 1900 = 2000 ms, not counted from the
  // first mark at 1120.
  save_job(tracker, j, path);

  // Second attempt succeeds; the mode run reports its stage; the paste follows.
  at(3900, r, "recognition_started");
  // The active record already belongs to this job, so nothing is registered again and the
  // recognition_started mark made just before is kept.
  ensure_registered(tracker, j, path);
  start_attempt(tracker, j, 2);
  flush(tracker, r);
  at(3910, r, "cloud_request_started");
  at(4500, r, "cloud_request_finished");
  at(4510, r, "raw_result_durable");
  j.status = transcription::job_status::Succeeded{};
  save_job(tracker, j, path);
  // Writes straight to the file, into the job's newest record. It has to come after save_job,
  // which puts attempt 2 there; the last flush must then keep the 321 ms.
  record_stage(path, j.id, ModeKind::super, Stage::cleanup, 321, Outcome::succeeded);
  at(5000, r, "delivery_started");
  at(5100, r, "paste_sent");
  flush(tracker, r);

  // Compares whole texts, so key order and formatting count as much as the values.
  EXPECT_EQ(slurp(path), slurp(fs::path(LATENCY_TESTDATA) / "latency_golden.json"));
}

TEST_F(ActiveTest, StageDurations) {
  auto events = [](std::vector<std::pair<const char*, std::uint64_t>> list) {
    std::vector<Event> out;
    for (auto [s, ms] : list) out.push_back(Event{s, ms});
    return out;
  };
  std::map<std::string, base::json::Value> none;
  auto stages = [&](std::vector<Event> e, ProviderId p = ProviderId::openai, Outcome o = Outcome::pending,
                    const std::map<std::string, base::json::Value>& d = {}) { return stages_of(e, d, p, o).values; };

  // Readiness runs from capture_requested when there is one: 140 - 40 = 100. Indexing the returned
  // map gives 0 for a missing stage, so checks for absence use count instead.
  EXPECT_EQ(stages(events({{"shortcut_pressed", 0}, {"capture_requested", 40}, {"first_audio", 140}}))[Stage::capture_readiness], 100u);
  // Without capture_requested the start falls back to shortcut_pressed: 140 - 0 = 140.
  EXPECT_EQ(stages(events({{"shortcut_pressed", 0}, {"first_audio", 140}}))[Stage::capture_readiness], 140u);
  // A first_audio before the first capture_requested does not pair with it.
  EXPECT_EQ(stages(events({{"shortcut_pressed", 0}, {"first_audio", 30}, {"capture_requested", 40}}))[Stage::capture_readiness], 30u);

  // The silence_prepare_ms detail stands in for preparation only when the marks give no pair; with
  // both present the marks win, 90 - 10 = 80 instead of 250.
  std::map<std::string, base::json::Value> silence{{"silence_prepare_ms", 250}};
  EXPECT_EQ(stages(events({}), ProviderId::openai, Outcome::pending, silence)[Stage::preparation], 250u);
  EXPECT_EQ(stages(events({{"preparation_started", 10}, {"preparation_finished", 90}}), ProviderId::openai,
                   Outcome::pending, silence)[Stage::preparation], 80u);

  // Several inference runs add up for the local provider: (300 - 100) + (450 - 400) = 250.
  auto local = events({{"final_inference_start", 100}, {"final_inference_done", 300}, {"final_inference_start", 400},
                       {"final_inference_done", 450}});
  EXPECT_EQ(stages(local, ProviderId::local)[Stage::asr], 250u);
  EXPECT_FALSE(stages(local, ProviderId::openai).count(Stage::asr));
  // A start with no matching finish withdraws the whole sum, rather than leaving the 250 ms of the
  // finished runs.
  local.push_back(Event{"final_inference_start", 500});
  EXPECT_FALSE(stages(local, ProviderId::local).count(Stage::asr));

  auto raw = events({{"stop_accepted", 10}, {"raw_result_durable", 70}});
  EXPECT_FALSE(stages(raw, ProviderId::openai, Outcome::pending).count(Stage::raw_availability));
  EXPECT_EQ(stages(raw, ProviderId::openai, Outcome::succeeded)[Stage::raw_availability], 60u);
  // One millisecond over the seven-day bound, so the stage is left out; parse would refuse a whole
  // file holding such a value.
  EXPECT_FALSE(stages(events({{"job_durable", 0}, {"recognition_started", 604'800'001}})).count(Stage::queue));
}

TEST_F(ActiveTest, FlushWithoutAnActiveMeasurementWritesNothingAndEraseEmptiesTheFile) {
  auto j = job("0f8fad5b-d9cb-469f-a165-70867728950e", "7c9e6679-7425-40de-944b-e07fc1f90ae7", ProviderId::grok, "m");
  flush(tracker, j.request.recording_id);
  EXPECT_FALSE(fs::exists(path));
  auto other = job("1f8fad5b-d9cb-469f-a165-70867728950e", "8c9e6679-7425-40de-944b-e07fc1f90ae7", ProviderId::grok, "m");
  register_job(tracker, j, path);
  register_job(tracker, other, path);
  // Flushing the same attempt twice must replace its record, so two jobs give two records, not
  // three.
  flush(tracker, j.request.recording_id);
  flush(tracker, j.request.recording_id);
  flush(tracker, other.request.recording_id);
  EXPECT_EQ(read(path).size(), 2u);
  erase(tracker, path, {other.request.recording_id});
  ASSERT_EQ(read(path).size(), 1u);
  EXPECT_EQ(read(path)[0].attempt_id, j.id);
  erase(tracker, path, {});
  // Erasing everything leaves a file with an empty list rather than no file.
  EXPECT_EQ(slurp(path), R"({"records":[]})");
  flush(tracker, j.request.recording_id);  // its active measurement went with the erase
  EXPECT_EQ(slurp(path), R"({"records":[]})");
}

TEST_F(ActiveTest, ModeComesFromTheTraceElseTheFileElseRegular) {
  auto j = job("0f8fad5b-d9cb-469f-a165-70867728950e", "7c9e6679-7425-40de-944b-e07fc1f90ae7", ProviderId::gemini, "m");
  register_job(tracker, j, path);
  flush(tracker, j.request.recording_id);
  EXPECT_EQ(read(path)[0].mode, ModeKind::regular);
  record_stage(path, j.id, ModeKind::command, Stage::cleanup, 5, Outcome::succeeded);
  // Registering again starts a fresh active record and the trace still holds no mode, so command
  // can only come from the record already in the file.
  register_job(tracker, j, path);
  flush(tracker, j.request.recording_id);
  EXPECT_EQ(read(path).back().mode, ModeKind::command);
  EXPECT_EQ(read(path).back().stages_ms.values.at(Stage::cleanup), 5u);  // survives later flushes
}

TEST_F(ActiveTest, RetainCaptureKeepsCaptureMarksAndTheModeOnly) {
  base::Uuid r = base::Uuid::v4();
  // Capture marks are interleaved with later ones, job_durable and recognition_started, to show
  // that trimming picks by stage name and keeps the order, not just a leading run.
  for (auto s : {"shortcut_pressed", "panel_listening", "job_durable", "panel_listening_painted", "stop_accepted",
                 "recognition_started", "first_audio"})
    mark(tracker.traces, r, s);
  detail(tracker.traces, r, "mode", "super");
  count(tracker.traces, r, "inference_calls");
  retain_capture(tracker, r);
  auto snap = snapshot(tracker.traces, r);
  std::vector<std::string> stages;
  for (const auto& e : snap["events"]) stages.push_back(e["stage"]);
  EXPECT_EQ(stages, (std::vector<std::string>{"shortcut_pressed", "panel_listening", "panel_listening_painted",
                                              "stop_accepted", "first_audio"}));
  EXPECT_EQ(snap["details"], (base::json::Value{{"mode", "super"}}));
}

}  // namespace
}  // namespace latency::measurements
