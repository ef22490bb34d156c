/*
 * Drives a real file store in a temporary directory through submissions, status changes, listings
 * and deletions, with a fake clock and stub neighbours that only count or record. Tests reach
 * states by submitting a job and stepping its status, then check the returned job, the file on
 * disk, the revision and the ticket counts. The clock moves only when a test advances it, so any
 * growth in a timestamp otherwise comes from the store. Reopening replaces the store but keeps the
 * directory and the stub state, which is how a restart is simulated.
 */
#include "apps/api/jobs/disk.h"

#include <fstream>
#include <map>
#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/api/jobs/test_support.h"
#include "apps/api/local_stt/silence.h"
#include "base/clock_fake.h"
#include "base/fs/read.h"
#include "base/testing/temp_dir.h"

namespace jobs::disk {
namespace {

using jobs::testing::provider_error;
using jobs::testing::request_for;
using jobs::testing::succeeded;
using transcription::ErrorCode;
using transcription::Job;
using transcription::JobStatus;
namespace status = transcription::job_status;

// Fixture whose stubs read and write its members through `this`. A test can therefore change what
// a neighbour answers after the store is open, for example by inserting into `missing`.
class JobStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { reopen(); }

  // Opens another store on the same `jobs` directory; the earlier store is let go only on
  // assignment, after the new one is open. The links for `reserve`, `registered` and `measure`
  // stay empty, so those neighbours count as absent. Default limits allow 8 unfinished jobs.
  void reopen(Limits limits = {}) {
    Links links;
    links.audio_saved = [this](const base::Uuid& id) -> Result<void> {
      // Looked up at each call, so an id inserted later affects the next submission.
      if (missing.contains(id))
        return std::unexpected(transcription::ApiError{ErrorCode::recording_not_found, "Recording was not found.",
                                                       false, std::nullopt});
      return {};
    };
    // Ignores the limit and never refuses, so a refusal in these tests comes from the store's own
    // checks.
    links.queue = [this](QueueLimit) -> Result<Hold> {
      ++tickets_taken;
      // The deleter runs when the last copy of the hold is dropped, so `tickets_taken -
      // tickets_released` is the number of places still held.
      return Hold(new int(0), [this](int* p) {
        ++tickets_released;
        delete p;
      });
    };
    links.mark = [this](const base::Uuid&, std::string_view name) { marks.emplace_back(name); };
    links.take_preparation = [this](const base::Uuid& id) { return silence.take(id); };
    links.changed = [this] { ++changes; };
    store = *FileJobStore::open(dir.path() / "jobs", limits, std::move(links), clock);
  }

  // Dereferences the result without a check, so it fits only submissions that must succeed. Tests
  // rely on each call making a separate job, not a repeat of an earlier key.
  Job submitted() { return *store->submit(request_for(recording)); }
  // Leaves the store two revisions further on: one for the submission, one for the status change.
  Job transcribing() {
    auto job = submitted();
    return *store->change_status(job.id, status::Transcribing{}, std::nullopt, Cancel::no);
  }
  std::size_t job_files() {
    std::size_t n = 0;
    // Adds 1 for each name whose last extension is `.json`; `x.tmp` and `x.json.unreadable` add 0.
    for (auto& e : std::filesystem::directory_iterator(dir.path() / "jobs")) n += e.path().extension() == ".json";
    return n;
  }

  // Declared first, so it is destroyed after the store whose files live under it.
  base::testing::TempDir dir;
  std::shared_ptr<base::FakeClock> clock = std::make_shared<base::FakeClock>();
  std::shared_ptr<FileJobStore> store;
  base::Uuid recording = base::Uuid::v4();
  std::set<base::Uuid> missing;
  int tickets_taken = 0, tickets_released = 0;
  std::vector<std::string> marks;
  // Taking a summary also removes it, so a test can tell whether the store consumed an entry by
  // trying to take it again.
  local_stt::silence::Table silence;
  std::uint64_t changes = 0;
};

TEST_F(JobStoreTest, NewJobIsQueuedWithAFreshRecoveryRecord) {
  auto job = submitted();
  auto stored = *store->get(job.id);
  EXPECT_EQ(stored, job);
  EXPECT_TRUE(std::holds_alternative<status::Queued>(stored.status));
  EXPECT_EQ(stored.created_at_ms, stored.updated_at_ms);
  // The recovery record is present from the start with default values, not left absent until the
  // first attempt.
  EXPECT_EQ(stored.recovery, transcription::RecognitionRecovery{});
  // Compares raw bytes because parsing would hide the layout: key order, explicit nulls and
  // compact spacing are all part of what is checked.
  auto bytes = *base::fs::read_file(store->path(job.id));
  EXPECT_THAT(bytes, ::testing::HasSubstr(
                         R"("recovery":{"attempts_started":0,"next_retry_at_ms":null,"waiting_for_capacity":false,)"
                         R"("canceled":false,"failures":[]})"));
  EXPECT_EQ(marks, std::vector<std::string>{"job_durable"});
  EXPECT_EQ(store->revision(), 1u);
  EXPECT_EQ(changes, 1u);  // a published job is a local change for sync
}

TEST_F(JobStoreTest, SameKeyAndEqualRequestGivesTheSameJobWithoutAWrite) {
  auto request = request_for(recording);
  auto first = *store->submit(request);
  // Neither the budget nor the audio is checked again for a repeat.
  missing.insert(recording);
  auto again = store->submit(request);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->id, first.id);
  EXPECT_EQ(job_files(), 1u);
  // Still 1, so the repeat was not announced as a change to followers of the feed either.
  EXPECT_EQ(store->revision(), 1u);
}

// Each variant keeps the key and alters one field, so the comparison must cover options, recording
// and retry reference alike.
TEST_F(JobStoreTest, SameKeyWithAnyOtherContentIsAConflict) {
  auto request = request_for(recording);
  auto first = *store->submit(request);
  auto other_options = request;
  other_options.options.selection.model = "other";
  auto other_recording = request;
  other_recording.recording_id = base::Uuid::v4();
  auto with_retry = request;
  // The referenced job is still queued, which alone would refuse a retry with another message.
  // Expecting the conflict shows that the key is compared before the retry reference is checked.
  with_retry.retry_of_job_id = first.id;
  for (const auto& changed : {other_options, other_recording, with_retry}) {
    auto r = store->submit(changed);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code, ErrorCode::idempotency_conflict);
    EXPECT_EQ(r.error().message, "Idempotency key belongs to different options; use a new key for an intentional retry.");
  }
}

TEST_F(JobStoreTest, RequestOfExactly128KiBIsAcceptedAndOneByteMoreIsRefused) {
  auto request = request_for(recording);
  // An empty hint is measured first so that the array's quotes are already in `base_size`. Each
  // `a` then adds exactly one byte of JSON, and padding by `kMaxRequestBytes - base_size` lands on
  // 131,072.
  request.options.vocabulary.hints = {""};
  const auto base_size = base::json::to_text(request).size();
  request.options.vocabulary.hints = {std::string(kMaxRequestBytes - base_size, 'a')};
  ASSERT_EQ(base::json::to_text(request).size(), kMaxRequestBytes);
  EXPECT_TRUE(store->submit(request).has_value());

  // A new key is needed, since the old one now belongs to the accepted request and would give a
  // conflict. Its text has the same length, so the next line makes the size 131,073.
  request.idempotency_key = base::Uuid::v4();
  request.options.vocabulary.hints[0] += 'a';
  auto refused = store->submit(request);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code, ErrorCode::invalid_request);
  EXPECT_EQ(refused.error().message, "Transcription options exceed 128 KiB.");
  // Only the accepted request left a file.
  EXPECT_EQ(job_files(), 1u);
}

TEST_F(JobStoreTest, ModelNameMustBeNonBlankAndAtMost256Bytes) {
  struct Case {
    std::string model;
    bool accepted;
  };
  // Blank includes Unicode spaces, not just ASCII ones. The length is taken before any trimming: a
  // space plus 256 letters is 257 bytes and is refused, although the name without the space would
  // fit.
  const Case cases[] = {{"   ", false}, {"\u3000\u00a0", false}, {std::string(256, 'm'), true},
                        {std::string(257, 'm'), false}, {" " + std::string(256, 'm'), false}, {" m ", true}};
  for (const auto& c : cases) {
    auto request = request_for(recording);
    request.options.selection.model = c.model;
    auto r = store->submit(request);
    EXPECT_EQ(r.has_value(), c.accepted) << c.model;
    if (!r) {
      EXPECT_EQ(r.error().message, "Choose a nonempty provider model name (at most 256 bytes).");
    } else {
      // Ends the accepted job so that it does not use up a place among the 8 unfinished ones.
      ASSERT_TRUE(store->change_status(r->id, status::Failed{provider_error()}, std::nullopt, Cancel::no));
    }
  }
}

TEST_F(JobStoreTest, UnfinishedJobBudgetRefusesUntilOneFinishes) {
  std::vector<Job> jobs;
  // Eight is the default `max_unfinished`, so the next submission is the first over the limit.
  for (int i = 0; i < 8; ++i) jobs.push_back(submitted());
  auto refused = store->submit(request_for(recording));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code, ErrorCode::rate_limited);
  EXPECT_TRUE(refused.error().retryable);
  // A queued job cannot go straight to succeeded, so it has to pass through transcribing.
  ASSERT_TRUE(store->change_status(jobs[0].id, status::Transcribing{}, std::nullopt, Cancel::no));
  ASSERT_TRUE(store->change_status(jobs[0].id, succeeded("x"), std::nullopt, Cancel::no));
  EXPECT_TRUE(store->submit(request_for(recording)).has_value());
  // Eight places are held: seven original jobs and the new one. The difference is compared, not
  // the totals, so it does not matter whether the refused submission briefly took a ticket.
  EXPECT_EQ(tickets_taken - tickets_released, 8);
}

TEST_F(JobStoreTest, MissingRecordingIsRefusedWithTheRecordingStoresError) {
  missing.insert(recording);
  auto r = store->submit(request_for(recording));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "Recording was not found.");
  EXPECT_EQ(job_files(), 0u);
  // The audio check comes before the queue, so a refused recording never occupies a place.
  EXPECT_EQ(tickets_taken, 0);
}

TEST_F(JobStoreTest, RetryReferences) {
  auto first = submitted();
  auto retry = request_for(recording);
  // The same request, with the same key, is submitted again below. That works only because a
  // refused submission does not claim its key.
  retry.retry_of_job_id = first.id;
  auto while_queued = store->submit(retry);
  ASSERT_FALSE(while_queued.has_value());
  EXPECT_EQ(while_queued.error().message,
            "Transcription is already queued or retrying automatically; wait for this saved attempt to finish.");

  // The referenced job exists and is still queued, but belongs to another recording. The expected
  // message shows that the recording is compared before the job's progress.
  auto other = request_for(base::Uuid::v4());
  other.retry_of_job_id = first.id;
  auto unknown = request_for(recording);
  unknown.retry_of_job_id = base::Uuid::v4();
  for (const auto& bad : {other, unknown}) {
    auto r = store->submit(bad);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "Retry must reference an existing attempt for the same recording.");
  }

  ASSERT_TRUE(store->change_status(first.id, status::Failed{provider_error()}, std::nullopt, Cancel::no));
  auto accepted = store->submit(retry);
  ASSERT_TRUE(accepted.has_value());
  EXPECT_EQ(accepted->request.retry_of_job_id, first.id);
}

// Statuses are given as text so that a failing table row can be printed as a readable trail.
JobStatus by_name(const std::string& name) {
  if (name == "queued") return status::Queued{};
  if (name == "transcribing") return status::Transcribing{};
  if (name == "succeeded") return succeeded("hello");
  if (name == "succeeded_other") return succeeded("other");
  // Same raw transcript as `succeeded`, with a cleanup result added. The table allows this step
  // after success, while `succeeded_other`, which replaces the transcript, is refused.
  if (name == "succeeded_cleaned")
    return status::Succeeded{{jobs::testing::transcript("hello"),
                              transcription::cleanup_result::Succeeded{"Hello.", {transcription::ProviderId::openai, "m"}}}};
  if (name == "failed") return status::Failed{provider_error()};
  // Any name not matched above falls through to here, so a new status name needs its own line
  // before this one.
  return status::Failed{provider_error(false)};  // "failed_other"
}

// Each row starts from a new queued job. For `{"transcribing", "succeeded", "queued"}` the first
// two steps are setup that must work, and only the move to queued is judged. Repeating the current
// status is allowed for queued, transcribing and an identical failure, and counts as a real change
// with a new revision.
TEST_F(JobStoreTest, TransitionTable) {
  struct Case {
    std::vector<std::string> path;  // statuses reached one after another; the last is the one tested
    bool allowed;
  };
  const Case cases[] = {
      {{"queued"}, true},
      {{"transcribing"}, true},
      {{"failed"}, true},
      {{"succeeded"}, false},
      {{"transcribing", "queued"}, true},
      {{"transcribing", "transcribing"}, true},
      {{"transcribing", "succeeded"}, true},
      {{"transcribing", "failed"}, true},
      {{"transcribing", "succeeded", "succeeded_cleaned"}, true},
      {{"transcribing", "succeeded", "succeeded_other"}, false},
      {{"transcribing", "succeeded", "queued"}, false},
      {{"transcribing", "succeeded", "failed"}, false},
      {{"failed", "queued"}, false},
      {{"failed", "transcribing"}, false},
      {{"failed", "failed"}, true},
      {{"failed", "failed_other"}, false},
  };
  for (const auto& c : cases) {
    auto job = submitted();
    // Stops before the last entry; a path of one entry has no setup and tests the step from
    // queued.
    for (std::size_t i = 0; i + 1 < c.path.size(); ++i)
      ASSERT_TRUE(store->change_status(job.id, by_name(c.path[i]), std::nullopt, Cancel::no)) << c.path[i];
    auto before = *store->get(job.id);
    auto rev = store->revision();
    auto r = store->change_status(job.id, by_name(c.path.back()), std::nullopt, Cancel::no);
    std::string trail = ::testing::PrintToString(c.path);
    ASSERT_EQ(r.has_value(), c.allowed) << trail;
    if (c.allowed) {
      // The clock has not moved, so the store itself must push the time forward.
      EXPECT_GT(r->updated_at_ms, before.updated_at_ms) << trail;
      EXPECT_EQ(store->revision(), rev + 1) << trail;
      EXPECT_EQ(*store->get(job.id), *r) << trail;
    } else {
      EXPECT_EQ(r.error().code, ErrorCode::idempotency_conflict);
      EXPECT_EQ(r.error().message, "Invalid job transition; original request and raw transcript are immutable.");
      // A refusal must leave both the stored job and the revision untouched.
      EXPECT_EQ(*store->get(job.id), before) << trail;
      EXPECT_EQ(store->revision(), rev) << trail;
    }
    // `Cancel::yes` lets this call succeed for a job that has already succeeded; with `Cancel::no`
    // the table's own rule would refuse the step to failed.
    ASSERT_TRUE(store->change_status(job.id, by_name("failed"), std::nullopt, Cancel::yes));  // clear the budget
  }
}

// With the clock standing still at t, the three writes get t, t + 1 and t + 2, so updates to one
// job can be ordered by time alone.
TEST_F(JobStoreTest, UpdatedTimeStrictlyIncreasesWithinOneMillisecond) {
  auto job = submitted();
  auto a = *store->change_status(job.id, status::Queued{}, std::nullopt, Cancel::no);
  auto b = *store->change_status(job.id, status::Queued{}, std::nullopt, Cancel::no);
  EXPECT_EQ(a.updated_at_ms, job.updated_at_ms + 1);
  EXPECT_EQ(b.updated_at_ms, job.updated_at_ms + 2);
}

TEST_F(JobStoreTest, CancelQueuedJobFailsItWithTheCanceledError) {
  auto job = submitted();
  // Puts the job in a scheduled wait first, so the checks below prove that canceling clears the
  // retry time and the capacity flag instead of finding them already empty.
  transcription::RecognitionRecovery waiting;
  waiting.next_retry_at_ms = 99;
  waiting.waiting_for_capacity = true;
  ASSERT_TRUE(store->change_status(job.id, status::Queued{}, waiting, Cancel::no));
  // The requested status is queued, yet the job ends failed: for a waiting job, cancellation
  // decides the outcome.
  auto canceled = *store->change_status(job.id, status::Queued{}, std::nullopt, Cancel::yes);
  ASSERT_TRUE(std::holds_alternative<status::Failed>(canceled.status));
  EXPECT_EQ(std::get<status::Failed>(canceled.status).error, canceled_error());
  EXPECT_EQ(canceled_error().message, "Transcription retry canceled; saved audio is retained.");
  EXPECT_FALSE(canceled_error().retryable);
  EXPECT_TRUE(canceled.recovery->canceled);
  EXPECT_FALSE(canceled.recovery->next_retry_at_ms.has_value());
  EXPECT_FALSE(canceled.recovery->waiting_for_capacity);
  // Finishing by cancellation gives the queue place back, as any other ending does.
  EXPECT_EQ(tickets_taken, tickets_released);
}

// An attempt in progress is not stopped by canceling; only the flag is set. When the worker then
// reports success the transcript is kept, but a request to queue again turns into the canceled
// failure.
TEST_F(JobStoreTest, CancelTranscribingJobIsPermanentWhateverTheWorkerReports) {
  for (bool attempt_succeeds : {false, true}) {
    auto job = transcribing();
    auto canceled = *store->change_status(job.id, status::Queued{}, std::nullopt, Cancel::yes);
    EXPECT_TRUE(std::holds_alternative<status::Transcribing>(canceled.status));
    EXPECT_TRUE(canceled.recovery->canceled);
    // The worker reports with its own copy of the record, which still says "not canceled".
    transcription::RecognitionRecovery worker_copy;
    // Nonzero so that the worker's record differs from a fresh one; its `canceled` flag stays
    // false and must not overwrite the stored true.
    worker_copy.attempts_started = 1;
    auto outcome = *store->change_status(job.id, attempt_succeeds ? succeeded("x") : JobStatus{status::Queued{}},
                                         worker_copy, Cancel::no);
    EXPECT_TRUE(outcome.recovery->canceled);
    if (attempt_succeeds)
      EXPECT_TRUE(std::holds_alternative<status::Succeeded>(outcome.status));
    else
      EXPECT_EQ(std::get<status::Failed>(outcome.status).error, canceled_error());
  }
}

// Canceling is harmless to repeat and cannot undo a success: finished jobs come back as they were,
// with no error and no new revision.
TEST_F(JobStoreTest, NoChangeCasesWriteNothing) {
  auto done = transcribing();
  done = *store->change_status(done.id, succeeded("x"), std::nullopt, Cancel::no);
  auto failed = submitted();
  failed = *store->change_status(failed.id, status::Queued{}, std::nullopt, Cancel::yes);
  auto rev = store->revision();
  EXPECT_EQ(*store->change_status(done.id, status::Queued{}, std::nullopt, Cancel::yes), done);
  EXPECT_EQ(*store->change_status(failed.id, status::Queued{}, std::nullopt, Cancel::yes), failed);
  // A canceled failed job asked to start again is returned unchanged, without an error.
  EXPECT_EQ(*store->change_status(failed.id, status::Transcribing{}, std::nullopt, Cancel::no), failed);
  EXPECT_EQ(store->revision(), rev);
}

TEST_F(JobStoreTest, FinishingTakesTheSilenceSummaryAndStartingDiscardsIt) {
  auto job = submitted();
  // Stands for a summary left over from earlier work on the same recording; it must not be
  // attributed to the attempt about to start.
  silence.record(recording, 64, 32, std::chrono::milliseconds(1));
  job = *store->change_status(job.id, status::Transcribing{}, std::nullopt, Cancel::no);
  EXPECT_FALSE(job.audio_preparation.has_value());
  // The entry is gone from the table, not merely left out of the job.
  EXPECT_FALSE(silence.take(recording).has_value());
  silence.record(recording, 3200, 320, std::chrono::milliseconds(5));
  job = *store->change_status(job.id, succeeded("x"), std::nullopt, Cancel::no);
  ASSERT_TRUE(job.audio_preparation.has_value());
  // Comes from the second summary, recorded while the attempt was running.
  EXPECT_EQ(job.audio_preparation->removed_ms, 90u);
}

TEST_F(JobStoreTest, JobOverFourMiBIsRefusedAsFinalAndTheFileIsKept) {
  auto job = transcribing();
  auto before = *base::fs::read_file(store->path(job.id));
  // The transcript alone is already 4 MiB, so the job's other JSON fields push the file over the
  // cap.
  auto r = store->change_status(job.id, succeeded(std::string(kMaxJobBytes, 'x')), std::nullopt, Cancel::no);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().code, ErrorCode::storage_failed);
  EXPECT_EQ(r.error().message, "Job result exceeds the 4 MiB storage limit; retained audio is available.");
  // Not retryable, because the same result would be too large again.
  EXPECT_FALSE(r.error().retryable);
  EXPECT_EQ(*base::fs::read_file(store->path(job.id)), before);
}

TEST_F(JobStoreTest, ChangeLogKeepsTheLast256Changes) {
  auto job = submitted();  // revision 1
  // One submission and 299 repeats of queued give revision 300. The log then holds revisions 45 to
  // 300, which is 256 entries.
  for (int i = 0; i < 299; ++i) ASSERT_TRUE(store->change_status(job.id, status::Queued{}, std::nullopt, Cancel::no));
  ASSERT_EQ(store->revision(), 300u);
  // A caller at 44 next needs 45, the oldest entry kept, so the answer is complete.
  auto all = store->changes_since(44);
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(all->first, 300u);
  ASSERT_EQ(all->second.size(), 256u);
  EXPECT_EQ(all->second.back(), *store->get(job.id));
  EXPECT_LT(all->second.front().updated_at_ms, all->second.back().updated_at_ms);
  // A caller at 43 would need revision 44, which has been dropped; a partial list would hide the
  // gap, so nothing is returned.
  EXPECT_FALSE(store->changes_since(43).has_value());
  EXPECT_EQ(store->changes_since(299)->second.size(), 1u);
  // Up to date is an empty list, distinct from the missing value that means reload.
  EXPECT_TRUE(store->changes_since(300)->second.empty());
  // A revision ahead of the store (kept from before a restart) cannot be trusted: reload.
  EXPECT_FALSE(store->changes_since(301).has_value());
  // The largest value is an edge of its own: adding 1 to it wraps to 0, which would look like a
  // very old revision.
  EXPECT_FALSE(store->changes_since(std::numeric_limits<std::uint64_t>::max()).has_value());
}

TEST_F(JobStoreTest, SourceInvalidationAsksForAReloadOfEverythingBeforeIt) {
  auto job = submitted();
  { FileJobStore::SourceInvalidation guard(*store); }
  const auto r = store->revision();
  // The guard's end takes a revision of its own, 2 after the submission's 1, although no job
  // changed.
  EXPECT_EQ(r, 2u);
  EXPECT_FALSE(store->changes_since(r - 1).has_value());
  ASSERT_TRUE(store->change_status(job.id, status::Transcribing{}, std::nullopt, Cancel::no));
  // A caller that reloaded at revision 2 can follow the feed normally again; only positions before
  // it are cut off.
  auto after = store->changes_since(r);
  ASSERT_TRUE(after.has_value());
  ASSERT_EQ(after->second.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<status::Transcribing>(after->second[0].status));
}

TEST_F(JobStoreTest, SubscribersGetChangesInOrderAndLearnHowManyTheyMissed) {
  auto receiver = store->subscribe();
  auto job = submitted();
  auto got = receiver.try_recv();
  ASSERT_TRUE(std::holds_alternative<Job>(got));
  EXPECT_EQ(std::get<Job>(got).id, job.id);
  // The queue is drained first, so the count of missed messages below starts from zero.
  EXPECT_TRUE(std::holds_alternative<base::sync::Broadcast<Job>::Empty>(receiver.try_recv()));
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(store->change_status(job.id, status::Queued{}, std::nullopt, Cancel::no));
  auto lag = receiver.try_recv();
  ASSERT_TRUE(std::holds_alternative<base::sync::Broadcast<Job>::Lagged>(lag));
  // Of 40 unread changes the broadcast keeps 32, so the oldest 8 are lost. The loss is reported
  // once, ahead of the messages that remain.
  EXPECT_EQ(std::get<base::sync::Broadcast<Job>::Lagged>(lag).missed, 8u);
  int rest = 0;
  while (std::holds_alternative<Job>(receiver.try_recv())) ++rest;
  EXPECT_EQ(rest, 32);
}

TEST_F(JobStoreTest, BroadcastWaitWakesOnSendAndEndsAtTheDeadline) {
  auto receiver = store->subscribe();
  std::jthread sender([&] {
    // Holds the submission back until the receiver is really waiting; otherwise the message could
    // already be there and no wake-up would be tested.
    clock->wait_for_waiters(1);
    submitted();
  });
  // Nobody advances the clock during this wait, so only the submission can end it.
  auto got = receiver.recv_until(*clock, clock->now() + std::chrono::hours(1), {});
  EXPECT_TRUE(std::holds_alternative<Job>(got));
  // Joined before the second part so that the first thread has finished with the fixture.
  sender.join();
  std::jthread timer([&] {
    clock->wait_for_waiters(1);
    // Two seconds carry the clock past the one-second deadline. The deadline was computed before
    // the wait began, so the advance cannot shift it.
    clock->advance(std::chrono::seconds(2));
  });
  EXPECT_TRUE(std::holds_alternative<base::sync::Broadcast<Job>::Empty>(
      receiver.recv_until(*clock, clock->now() + std::chrono::seconds(1), {})));
}

TEST_F(JobStoreTest, RecoverableListsUnfinishedJobsOldestFirstAndIgnoresOtherFiles) {
  auto first = submitted();
  // Gives the jobs different creation times; with equal times the order would depend on their
  // random ids.
  clock->advance(std::chrono::milliseconds(5));
  auto second = submitted();
  auto done = transcribing();
  ASSERT_TRUE(store->change_status(done.id, succeeded("x"), std::nullopt, Cancel::no));
  // None of these names is `<uuid>.json`, and each file holds invalid JSON, so reading one as a
  // job would show up.
  for (auto name : {std::string("notes.json"), base::Uuid::v4().to_string() + ".tmp",
                    base::Uuid::v4().to_string() + "." + base::Uuid::v4().to_string() + ".tmp"})
    std::ofstream(dir.path() / "jobs" / name) << "{";
  // Has a valid job file name but is a directory; it must be left out without failing the listing.
  std::filesystem::create_directory(dir.path() / "jobs" / (base::Uuid::v4().to_string() + ".json"));
  reopen();
  auto jobs = *store->recoverable();
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].id, first.id);
  EXPECT_EQ(jobs[1].id, second.id);
  // The finished job is still listed here, though it is not recoverable.
  EXPECT_EQ(store->all()->size(), 3u);
}

TEST_F(JobStoreTest, UnreadableJobFileIsSetAsideInsteadOfStoppingTheStore) {
  auto job = submitted();
  auto bad = dir.path() / "jobs" / (base::Uuid::v4().to_string() + ".json");
  // Truncated JSON under a valid job name, so the store will try to parse it.
  std::ofstream(bad) << "{\"id\":";
  // The new store has no index yet. The submission that follows has to build it from the files and
  // meets the bad one on the way.
  reopen();
  auto next = store->submit(request_for(recording));
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(store->all()->size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(bad));
  EXPECT_EQ(*base::fs::read_file(bad.string() + ".unreadable"), "{\"id\":");
  // Still one entry after the later listing: the renamed file no longer matches `<uuid>.json`, so
  // it is not picked up twice.
  ASSERT_EQ(store->set_aside().size(), 1u);
  EXPECT_EQ(store->set_aside()[0].from, bad);
}

TEST_F(JobStoreTest, GetOfAnUnknownJobIsNotFound) {
  auto r = store->get(base::Uuid::v4());
  ASSERT_FALSE(r.has_value());
  // Unknown jobs share the code used for missing recordings; the message tells them apart.
  EXPECT_EQ(r.error().code, ErrorCode::recording_not_found);
  EXPECT_EQ(r.error().message, "Transcription job was not found.");
}

TEST_F(JobStoreTest, RecordingWithAnUnfinishedJobIsNotDeleted) {
  auto job = submitted();
  int removed = 0;
  // Counts its calls. The total of 1 at the end shows that the refused deletion never reached it.
  auto remove = [&]() -> Result<void> {
    ++removed;
    return {};
  };
  auto refused = store->delete_recording(recording, remove);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message,
            "Recording has queued or active transcription; wait for it to finish before deleting.");
  // Canceling a queued job finishes it, which lifts the block on deletion.
  ASSERT_TRUE(store->change_status(job.id, status::Queued{}, std::nullopt, Cancel::yes));
  auto rev = store->revision();
  ASSERT_TRUE(store->delete_recording(recording, remove).has_value());
  EXPECT_EQ(removed, 1);
  // Deleting the recording invalidates the feed, so a caller at the revision just before it must
  // reload.
  EXPECT_FALSE(store->changes_since(rev).has_value());
}

TEST_F(JobStoreTest, RebuiltIndexGivesUnfinishedJobsTicketsAgain) {
  submitted();
  submitted();
  // Clears the counts of the first two submissions. Replacing the old store below also drops its
  // holds, which is why only `tickets_taken` is checked.
  tickets_taken = tickets_released = 0;
  reopen();
  // Opening reads no jobs; this first operation builds the index and takes a ticket for each
  // unfinished job it finds.
  ASSERT_TRUE(store->recoverable().has_value());
  EXPECT_EQ(tickets_taken, 2);
}

}  // namespace
}  // namespace jobs::disk
