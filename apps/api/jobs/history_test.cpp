// History deletion and storage clearing on a pipeline over a temporary data folder: what goes,
// what stays, and the refusals that must leave everything in place.
#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "apps/api/jobs/pipeline_fixture.h"
#include "apps/api/jobs/storage_controls.h"
#include "apps/api/latency/measurements.h"
#include "apps/api/providers/provider_fake.h"
#include "base/testing/temp_dir.h"
#include "base/fs/atomic_file.h"

namespace jobs::runtime {
namespace {

using transcription::ErrorCode;
using transcription::Job;
namespace status = transcription::job_status;

// Each test gets its own data folder, fake clock and fake provider. The fixture starts no worker,
// so a submitted job stays queued until `run_pending` is called, and a test decides whether the
// store holds unfinished work when it asks for a clearing.
class StorageControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // `save_recording` writes its source file here through an ofstream, which does not create
    // folders.
    std::filesystem::create_directory(dir.path() / "scratch");
    auto p = Pipeline::open_shared(dir.path() / "data", {provider}, dir.path() / "state/modes", {}, 1 << 20,
                                   {.clock = clock, .cadence = base::system_clock(), .mode_service = {}});
    // A fatal failure in SetUp keeps gtest from running the test body, so no test dereferences an
    // unset pipeline.
    ASSERT_TRUE(p.has_value()) << p.error().message;
    pipeline = *p;
  }

  // A saved recording with one job, queued or (after a pass of the worker) succeeded.
  Job job(bool finished = true) {
    // Every call saves a new recording under a fresh id, so two jobs from this helper never share
    // one and listing one recording cannot select the other's job.
    auto recording = jobs::testing::save_recording(*pipeline->recordings(), dir.path() / "scratch");
    auto job = *pipeline->jobs()->submit(jobs::testing::request_for(recording));
    if (!finished) return job;
    EXPECT_TRUE(pipeline->run_pending().has_value());
    // Read again because the copy from `submit` predates the worker pass; tests compare this value
    // with the stored job later.
    return *pipeline->jobs()->get(job.id);
  }

  // A set, so it tells which recordings have at least one measurement, not how many.
  std::set<base::Uuid> measured_recordings() {
    std::set<base::Uuid> out;
    for (const auto& r : latency::measurements::read(pipeline->jobs()->latency_path())) out.insert(r.recording_id);
    return out;
  }

  // Everything a refusal must leave alone.
  struct Picture {
    // The defaulted equality compares the vectors element by element, so a changed field, a lost
    // entry or a different order all count as a change.
    std::vector<Job> jobs;
    std::vector<transcription::Recording> recordings;
    std::set<base::Uuid> measured;
    friend bool operator==(const Picture&, const Picture&) = default;
  };
  Picture picture() { return {*pipeline->jobs()->all(), *pipeline->recordings()->list(), measured_recordings()}; }

  // Declared first and so destroyed last, after the fixture has let go of the pipeline that works
  // inside the folder.
  base::testing::TempDir dir;
  std::shared_ptr<base::FakeClock> clock = std::make_shared<base::FakeClock>();
  std::shared_ptr<providers::ProviderFake> provider = std::make_shared<providers::ProviderFake>();
  std::shared_ptr<Pipeline> pipeline;
};

TEST_F(StorageControlsTest, ClearingWithHistoryRemovesOnlyTheListedRecordingsJobsAndMeasurements) {
  auto gone = job();
  auto kept = job();
  ASSERT_EQ(measured_recordings(), (std::set<base::Uuid>{gone.request.recording_id, kept.request.recording_id}));
  const auto revision = pipeline->jobs()->revision();
  // Never saved, so the purge finds neither a saved nor a partial folder for it and must go on
  // rather than fail.
  auto missing = base::Uuid::v4();

  ASSERT_TRUE(pipeline->clear_selected_storage({gone.request.recording_id, missing}, Clear::history).has_value());

  EXPECT_FALSE(std::filesystem::exists(pipeline->recordings()->dir(gone.request.recording_id)));
  EXPECT_EQ(pipeline->jobs()->get(gone.id).error().code, ErrorCode::recording_not_found);
  EXPECT_EQ(*pipeline->jobs()->get(kept.id), kept);
  EXPECT_TRUE(pipeline->recordings()->audio(kept.request.recording_id).has_value());
  EXPECT_EQ(measured_recordings(), std::set<base::Uuid>{kept.request.recording_id});
  // Consumers of the change feed are told to reload everything.
  EXPECT_FALSE(pipeline->jobs()->changes_since(revision).has_value());
}

TEST_F(StorageControlsTest, ClearingWithoutHistoryRemovesOnlyTheAudio) {
  auto cleared = job();
  auto kept = job();
  // The unknown id is passed over because `get` finds no recording, so `remove` is not called for
  // it.
  ASSERT_TRUE(
      pipeline->clear_selected_storage({cleared.request.recording_id, base::Uuid::v4()}, Clear::audio).has_value());

  auto recording = pipeline->recordings()->get(cleared.request.recording_id);
  ASSERT_TRUE(recording.has_value());
  EXPECT_TRUE(std::holds_alternative<transcription::audio_state::Deleted>(recording->audio));
  EXPECT_FALSE(pipeline->recordings()->audio(cleared.request.recording_id).has_value());
  EXPECT_EQ(*pipeline->jobs()->get(cleared.id), cleared);  // the transcript stays
  EXPECT_TRUE(pipeline->recordings()->audio(kept.request.recording_id).has_value());
  // The audio branch returns before measurements are erased or jobs removed, so even the cleared
  // recording keeps its measurement.
  EXPECT_EQ(measured_recordings(),
            (std::set<base::Uuid>{cleared.request.recording_id, kept.request.recording_id}));
}

// The one listed recording is finished and could be cleared by itself; each refusal comes from
// something else in the store.
TEST_F(StorageControlsTest, RefusalsChangeNothing) {
  auto finished = job();
  struct Case {
    const char* what;
    Clear clear;
    std::function<std::function<void()>()> arrange;  // returns what undoes the arrangement
    ErrorCode code;
    std::string message;
    bool retryable;
  };
  // A queued job of another recording, canceled (and so finished) afterwards.
  auto queued_job = [&] {
    auto queued = job(false);
    return std::function<void()>([this, queued] {
      // Canceling matters for the next case: unfinished jobs are checked before the upload gate,
      // so a job left queued would turn the expected `rate_limited` into `idempotency_conflict`.
      // The lambda returns void because ASSERT macros need that.
      ASSERT_TRUE(pipeline->jobs()->change_status(queued.id, status::Queued{}, std::nullopt, disk::Cancel::yes));
    });
  };
  const Case cases[] = {
      {"a queued job of another recording", Clear::history,
       queued_job,
       ErrorCode::idempotency_conflict, "Wait for transcription to finish before clearing storage.", true},
      {"a queued job, audio only", Clear::audio,
       queued_job,
       ErrorCode::idempotency_conflict, "Wait for transcription to finish before clearing storage.", true},
      {"an upload holding the store", Clear::history,
       [&] {
         // Holding the gate makes the clearing's own `try_maintenance` come back empty. The shared
         // pointer keeps the hold alive after `arrange` returns, inside a std::function, which
         // must be copyable. Only history is tried, since audio clearing returns before it reaches
         // the gate.
         auto upload = std::make_shared<std::optional<recordings::MaintenanceGate::Hold>>(
             pipeline->recordings()->try_maintenance());
         EXPECT_TRUE(upload->has_value());
         return std::function<void()>([upload] { upload->reset(); });
       },
       ErrorCode::rate_limited, "An upload is active; retry history deletion later.", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto undo = c.arrange();
    // Taken after arranging, because a newly queued job and its recording are part of the picture
    // too.
    const auto before = picture();
    auto refused = pipeline->clear_selected_storage({finished.request.recording_id}, c.clear);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, c.code);
    EXPECT_EQ(refused.error().message, c.message);
    EXPECT_EQ(refused.error().retryable, c.retryable);
    EXPECT_EQ(picture(), before);
    undo();
  }
}

TEST_F(StorageControlsTest, UnexpectedEntryStopsThePurgeAfterEarlierRecordings) {
  auto first = job();
  auto second = job();
  // A plain file where the second recording's partial folder would be.
  ASSERT_TRUE(base::fs::write_file_atomically(pipeline->recordings()->partial(second.request.recording_id), "x"));
  // The order of the ids matters: the first recording is purged completely before the second one's
  // paths are looked at.
  auto failed = pipeline->clear_selected_storage({first.request.recording_id, second.request.recording_id}, Clear::history);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().code, ErrorCode::storage_failed);
  EXPECT_FALSE(failed.error().retryable);
  EXPECT_EQ(failed.error().message, "Unexpected recording storage entry; retained history was not followed.");
  EXPECT_FALSE(std::filesystem::exists(pipeline->recordings()->dir(first.request.recording_id)));
  // The saved folder is an ordinary one, yet it stays: both paths are checked before either is
  // removed, and the partial path fails the check.
  EXPECT_TRUE(std::filesystem::exists(pipeline->recordings()->dir(second.request.recording_id)));
  EXPECT_TRUE(std::filesystem::exists(pipeline->recordings()->partial(second.request.recording_id)));
  // Job files are removed only after every listed recording was purged.
  EXPECT_TRUE(pipeline->jobs()->get(first.id).has_value());
}

// `delete_history` only tries the upload lock, whereas `clear_selected_storage` waits for it, so
// this refusal belongs to full deletion. It comes before the index, measurements or folders are
// touched.
TEST_F(StorageControlsTest, HistoryDeletionRefusesWhileTheUploadLockIsHeld) {
  auto finished = job();
  std::latch held(1), release(1);
  // Another thread owns the lock, as a writing upload would. `held` makes sure it is taken before
  // the deletion starts, and `release` keeps it until the answer is in. Both latches are declared
  // before the thread and so outlive it.
  std::jthread writer([&] {
    auto lock = pipeline->recordings()->upload_lock(recordings::disk::UploadLock::wait);
    held.count_down();
    release.wait();
  });
  held.wait();
  const auto before = picture();
  auto refused = pipeline->delete_history();
  // Must precede the assertions: a failing ASSERT returns at once, and the jthread's destructor
  // would then join a thread still waiting on this latch.
  release.count_down();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code, ErrorCode::idempotency_conflict);
  EXPECT_EQ(refused.error().message, "An audio upload is active; wait before deleting history.");
  EXPECT_EQ(picture(), before);
}

TEST(StorageUsage, IsWrittenWithItsKeysInAlphabeticalOrder) {
  // Five different values, so a number written under the wrong key shows up in the text. The
  // fields start with `data_bytes`, the text with `audio_bytes`.
  storage_controls::StorageUsage usage{.data_bytes = 1, .data_limit_bytes = 2, .audio_bytes = 3, .models_bytes = 4,
                                       .state_bytes = 5};
  EXPECT_EQ(base::json::to_text(usage),
            R"({"audio_bytes":3,"data_bytes":1,"data_limit_bytes":2,"models_bytes":4,"state_bytes":5})");
  EXPECT_EQ(base::json::read<storage_controls::StorageUsage>(base::json::to_text(usage)), usage);
}

}  // namespace
}  // namespace jobs::runtime
