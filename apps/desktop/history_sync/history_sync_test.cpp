/*
 * Checks observe() against a real file job store and a fake history, and the lifecycle participant
 * against the same kind of fake. The fixture's source hands out the store and looks creation times
 * up in a map, so a test decides whether the pipeline is there and which recordings exist. The
 * tests then read the fake's recorded calls to tell a full observation from an incremental one or
 * from none.
 */
#include "apps/desktop/history_sync/history_sync.h"

#include <gtest/gtest.h>

#include <map>

#include "apps/api/jobs/test_support.h"
#include "apps/desktop/history/history_fake.h"
#include "base/clock_fake.h"
#include "base/testing/temp_dir.h"

namespace shell::history_sync {
namespace {

using account_sync::sync::RemoteError;

// The source lambda captures the fixture and reads its members at each call, so flipping available
// or adding a recording takes effect at the next observe().
class ObserveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store = *jobs::disk::FileJobStore::open(dir.path() / "jobs", {}, {}, clock);
    source = [this]() -> std::optional<Jobs> {
      if (!available) return std::nullopt;
      return Jobs{store, [this](const base::Uuid& id) -> std::optional<std::uint64_t> {
                    auto found = recordings.find(id);
                    if (found == recordings.end()) return std::nullopt;
                    return found->second;
                  }};
    };
  }
  // Without a creation time the new recording stays out of the map, so the source answers nothing
  // for it and observe() skips the job.
  transcription::Job submit(std::optional<std::uint64_t> recording_created_at) {
    auto recording = base::Uuid::v4();
    if (recording_created_at) recordings[recording] = *recording_created_at;
    return *store->submit(jobs::testing::request_for(recording));
  }
  // Setting Queued again counts as a change each time, which lets a test move the store's revision
  // as far as it needs.
  void change(const transcription::Job& job, int times) {
    for (int i = 0; i < times; ++i)
      ASSERT_TRUE(store->change_status(job.id, transcription::job_status::Queued{}, std::nullopt,
                                       jobs::disk::Cancel::no));
  }
  // The names and job counts of the history's observe calls.
  std::vector<std::pair<std::string, std::size_t>> observed() const {
    std::vector<std::pair<std::string, std::size_t>> out;
    for (const auto& [call, jobs] : history.observations()) out.emplace_back(call, jobs.size());
    return out;
  }

  // The directory is declared before the store, so it outlives the store whose files it holds.
  base::testing::TempDir dir;
  std::shared_ptr<base::FakeClock> clock = std::make_shared<base::FakeClock>();
  std::shared_ptr<jobs::disk::FileJobStore> store;
  std::map<base::Uuid, std::uint64_t> recordings;
  bool available = true;
  JobSource source;
  history::HistoryFake history;
};

TEST_F(ObserveTest, FullFirstThenNothingThenIncrementalThenFullAfterMoreChangesThanTheLogKeeps) {
  auto kept = submit(1000);
  submit(std::nullopt);  // its recording is gone: never handed over
  ASSERT_TRUE(observe(history, source).has_value());
  auto first = history.observations();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].first, "observe_at");
  ASSERT_EQ(first[0].second.size(), 1u);
  EXPECT_EQ(first[0].second[0].job.id, kept.id);
  EXPECT_EQ(first[0].second[0].recording_created_at_ms, 1000u);

  ASSERT_TRUE(observe(history, source).has_value());  // no change: no listing, no call
  EXPECT_EQ(observed().size(), 1u);

  change(kept, 1);
  ASSERT_TRUE(observe(history, source).has_value());
  EXPECT_EQ(observed().back(), (std::pair<std::string, std::size_t>{"observe_changes", 1}));

  change(kept, 257);  // one more than the change log keeps
  ASSERT_TRUE(observe(history, source).has_value());
  // The store holds two jobs, but one has no recording, so the full pass hands over one.
  EXPECT_EQ(observed().back(), (std::pair<std::string, std::size_t>{"observe_at", 1}));
  EXPECT_EQ(history.observed_revision(history.source_epoch()), store->revision());

  history.set_epoch(2);  // a new epoch starts again with every job
  ASSERT_TRUE(observe(history, source).has_value());
  EXPECT_EQ(observed().back(), (std::pair<std::string, std::size_t>{"observe_at", 1}));
}

TEST_F(ObserveTest, FailuresLeaveTheObservedRevisionForTheNextCall) {
  submit(1000);
  available = false;
  EXPECT_EQ(observe(history, source).error(), "unavailable");
  available = true;
  // The pipeline is back, but the history now refuses the jobs, so its own error word comes
  // through.
  history.fail_sync(history::SyncError{RemoteError::storage_failed});
  EXPECT_EQ(observe(history, source).error(), "storage_failed");
  // An error with no remote kind gives the same word as a missing pipeline.
  history.fail_sync(history::SyncError{std::nullopt});
  EXPECT_EQ(observe(history, source).error(), "unavailable");
  EXPECT_FALSE(history.observed_revision(history.source_epoch()).has_value());
  // Neither refusal marked the job as seen, so the next call hands it over without any new change.
  history.fail_sync(std::nullopt);
  ASSERT_TRUE(observe(history, source).has_value());
  EXPECT_EQ(history.observed_revision(history.source_epoch()), store->revision());
}

TEST(HistoryParticipant, PassesTheAccountOnAndAnswersTrueOnFailure) {
  auto history = std::make_shared<history::HistoryFake>();
  Participant participant(history);
  const account::AccountKey account{"pz-test", "uidA1"};

  // Rows and outbox come back as items and unsynced.
  history->set_copies({4, 2});
  auto copy = participant.local_copy(account);
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(copy->items, 4u);
  EXPECT_EQ(copy->unsynced, 2u);
  participant.suspend(account);
  EXPECT_FALSE(participant.keep_local_copy(account));
  EXPECT_FALSE(participant.remove_local_copy(account));
  EXPECT_FALSE(participant.apply_fence(account, {account::lifecycle::Category::transcripts, 5, true}));
  EXPECT_FALSE(participant.apply_fence(account, {account::lifecycle::Category::settings, 5, true}));
  EXPECT_FALSE(participant.apply_fence(account, {account::lifecycle::Category::dictionary, 5, false}));
  // The settings and dictionary fences answered false too, yet left no call here.
  EXPECT_EQ(history->calls(), (std::vector<std::string>{"copies uidA1", "suspend uidA1", "keep_copies uidA1",
                                                        "remove_copies uidA1", "fence uidA1 everywhere"}));

  history->fail_sync(history::SyncError{RemoteError::offline});
  EXPECT_EQ(participant.local_copy(account).error().word, "offline");
  // With the history failing, the inverted answers turn true.
  EXPECT_TRUE(participant.keep_local_copy(account));
  EXPECT_TRUE(participant.remove_local_copy(account));
  EXPECT_TRUE(participant.apply_fence(account, {account::lifecycle::Category::transcripts, 5, false}));
  // Other categories never reach the history, failing or not.
  history->clear_calls();
  EXPECT_FALSE(participant.apply_fence(account, {account::lifecycle::Category::settings, 5, false}));
  EXPECT_TRUE(history->calls().empty());
}

}  // namespace
}  // namespace shell::history_sync
