/*
 * Drives a whole pipeline over a real temporary data folder with a scripted provider, and checks
 * the jobs, their files and the latency measurements it leaves. The fixture opens one pipeline
 * before each test; a test scripts the provider, submits a job, starts the worker or requests a
 * single pass, then runs the executor and moves the fake clock by hand. The script has to be in
 * place before the executor runs, because that is when attempts start. Tests needing other options
 * close the fixture's pipeline first, since the data folder is held under an exclusive lock. Two
 * tests fork a child process, to meet that lock from outside and to kill an attempt halfway.
 */
#include "apps/api/jobs/runtime.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/api/jobs/pipeline_fixture.h"
#include "apps/api/latency/measurements.h"
#include "apps/api/providers/provider_fake.h"
#include "base/testing/manual_executor.h"
#include "base/testing/temp_dir.h"
#include "base/log/log.h"

namespace jobs::runtime {
namespace {

using providers::ProviderFake;
using namespace std::chrono_literals;
using transcription::ApiError;
using transcription::ErrorCode;
using transcription::Job;
namespace status = transcription::job_status;

// A retryable failure. `retry_after` is in milliseconds, so transient(3'000) asks for 3 s; without
// it the retry schedule alone sets the wait.
ApiError transient(std::optional<std::uint64_t> retry_after = std::nullopt) {
  return {ErrorCode::provider_failed, "Provider failed for now.", true, retry_after};
}

// The pipeline's worker and provider calls run on a manual executor over the fake clock: the test
// runs them until idle and moves time with advance(), so no step waits on real time. Tests whose
// provider hangs until stopped give the provider calls the pipeline's own pool instead, since a
// hanging call would hold the test's thread.
class PipelineTest : public ::testing::Test {
 protected:
  // If open() fails fatally here, GoogleTest skips the test body, so tests use `pipeline` without
  // a null check. The scratch folder lies outside `data`, so the pipeline's repairs at opening do
  // not concern it.
  void SetUp() override {
    std::filesystem::create_directory(dir.path() / "scratch");
    open();
  }
  void TearDown() override { close_pipeline(); }

  using ModeService = decltype(Options::mode_service);
  // With `on_executor` the provider call runs inside run_until_idle() on the test's thread; with
  // `on_pool` run_until_idle() can return while the call is still out.
  enum class Calls { on_executor, on_pool };
  // Sets the time limit to 900 s whatever `limits` says, which the timeout test counts on. Each
  // opening gets a new executor, because close_pipeline() has stopped the previous one for good. A
  // pipeline that is still open must be closed first, or its folder lock refuses this one.
  void open(limits::Limits limits = {}, ModeService mode_service = {}, Calls calls = Calls::on_executor) {
    limits.work_timeout = std::chrono::seconds(900);
    executor = std::make_shared<base::testing::ManualExecutor>(clock);
    Options options{.clock = clock, .cadence = base::system_clock(), .mode_service = std::move(mode_service)};
    options.worker = executor;
    if (calls == Calls::on_executor) options.attempts = executor;
    // The upload limit is 1 << 20 bytes, 1 MiB. The provider list holds just the fake, so a job
    // for another provider finds none.
    auto p = Pipeline::open_shared(dir.path() / "data", {provider}, dir.path() / "state/modes", limits, 1 << 20,
                                   std::move(options));
    ASSERT_TRUE(p.has_value()) << p.error().message;
    pipeline = *p;
  }
  // The executor stops first: what it still holds of the pipeline is dropped unrun.
  void close_pipeline() {
    if (executor) executor->request_stop();
    // Dropping the pipeline also gives up the folder's lock, which a later open() in the same test
    // needs.
    pipeline.reset();
  }

  // Returns the job as the store answered it at submission, so a test can later compare the stored
  // job with it to show that nothing changed.
  Job submit() {
    auto recording = jobs::testing::save_recording(*pipeline->recordings(), dir.path() / "scratch");
    auto job = pipeline->jobs()->submit(jobs::testing::request_for(recording));
    EXPECT_TRUE(job.has_value());
    return *job;
  }
  // The id must be one the store knows: the result is dereferenced unchecked.
  Job job_now(const base::Uuid& id) { return *pipeline->jobs()->get(id); }

  // One pass, run to its end: the attempts it starts included.
  Result<void> pass() {
    // The callback writes to this local, so the pass has to end within run_until_idle(). That
    // holds while provider calls run on the executor; a call hanging on the pool would leave
    // `result` empty and report the failure below.
    std::optional<Result<void>> result;
    pipeline->request_pass({}, [&](Result<void> r) { result = std::move(r); });
    executor->run_until_idle();
    if (!result) {
      ADD_FAILURE() << "the pass did not end";
      return {};
    }
    return *result;
  }

  // Members go in reverse order, so the folder declared first is removed last, after the pipeline
  // that writes to it.
  base::testing::TempDir dir;
  // Kept across reopenings, so a time stamped by one pipeline can be compared with what the next
  // one does.
  std::shared_ptr<base::FakeClock> clock = std::make_shared<base::FakeClock>();
  std::shared_ptr<base::testing::ManualExecutor> executor;
  // Also kept across reopenings. The test that drops the pipeline checks that this is the last
  // reference left, so the fixture must hold exactly one.
  std::shared_ptr<ProviderFake> provider = std::make_shared<ProviderFake>();
  std::shared_ptr<Pipeline> pipeline;
};

// A job without a recovery record has started no attempt and counts as 0.
std::uint64_t attempts(const Job& j) { return j.recovery ? j.recovery->attempts_started : 0; }

// The job file and the measurement file tell one story: a record per started attempt, numbered
// from 1, each attempt the job lists as failed is failed there too, and the last attempt's outcome
// is the job's final state.
void expect_latency_agrees(const std::filesystem::path& latency, const Job& job) {
  using latency::measurements::Outcome;
  // The measurement file covers the jobs of the whole folder; only this job's records are kept, in
  // file order, which the numbering check below depends on.
  std::vector<latency::measurements::Record> records;
  for (auto& r : latency::measurements::read(latency))
    if (r.attempt_id == job.id) records.push_back(std::move(r));
  // Stops here on a mismatch, so the loop compares like with like. The job must carry a recovery
  // record, which is read next.
  ASSERT_EQ(records.size(), attempts(job)) << base::json::to_text(job);
  // A failure noted under attempt 0, as for a job that never reached a provider, matches no
  // record, since records are numbered from 1.
  std::set<std::uint64_t> failed;
  for (const auto& f : job.recovery->failures) failed.insert(f.attempt);
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto attempt = i + 1;
    EXPECT_EQ(records[i].provider_attempt, attempt);
    EXPECT_EQ(records[i].recording_id, job.request.recording_id);
    const bool last = attempt == records.size();
    // A listed failure decides first; only the last attempt may have succeeded; anything else is
    // still open. For a job that failed twice and then succeeded, the set is {1, 2}: records 1 and
    // 2 must be failed and record 3 succeeded.
    const auto expected = failed.contains(attempt) ? Outcome::failed
                          : last && std::holds_alternative<status::Succeeded>(job.status) ? Outcome::succeeded
                                                                                           : Outcome::pending;
    EXPECT_EQ(records[i].outcome, expected) << "attempt " << attempt;
  }
}
bool is_queued(const Job& j) { return std::holds_alternative<status::Queued>(j.status); }

// One script entry is used per call: a plain failure, a failure asking for 3 s, then a success.
// Counted from t0, the attempts start at 0 s, 2 s and 7 s.
TEST_F(PipelineTest, FailFailSucceedFollowsTheRetrySchedule) {
  provider->script({{transient()}, {transient(3'000)}, {}});
  auto job = submit();
  // The fake clock moves only on advance(), so the times below can be compared exactly.
  const auto t0 = clock->unix_ms();
  pipeline->start_worker();
  executor->run_until_idle();

  auto first = job_now(job.id);
  ASSERT_TRUE(attempts(first) == 1 && is_queued(first)) << base::json::to_text(first);
  ASSERT_EQ(first.recovery->failures.size(), 1u);
  EXPECT_EQ(first.recovery->failures[0].attempt, 1u);
  EXPECT_EQ(first.recovery->failures[0].at_ms, t0);
  EXPECT_EQ(first.recovery->next_retry_at_ms, t0 + 2'000);

  // Not due yet: the worker's pass one second later starts nothing.
  executor->advance(1s);
  EXPECT_EQ(provider->calls(), 1);
  EXPECT_EQ(job_now(job.id), first);
  executor->advance(1s);

  // The second failure asks for 3 s, less than the schedule's 5 s, so 5 s it is.
  auto second = job_now(job.id);
  ASSERT_TRUE(attempts(second) == 2 && is_queued(second)) << base::json::to_text(second);
  ASSERT_EQ(second.recovery->failures.size(), 2u);
  EXPECT_EQ(second.recovery->failures[1].attempt, 2u);
  EXPECT_EQ(second.recovery->failures[1].at_ms, t0 + 2'000);
  EXPECT_EQ(second.recovery->next_retry_at_ms, t0 + 7'000);

  // This reaches t0 + 6 s, one second short of the retry. The next second lands on t0 + 7 s, where
  // the worker's one-second idle wait gives it a pass just as the job falls due.
  executor->advance(4s);
  EXPECT_EQ(provider->calls(), 2);
  executor->advance(1s);
  auto done = job_now(job.id);
  ASSERT_TRUE(std::holds_alternative<status::Succeeded>(done.status)) << base::json::to_text(done);
  // The expected text names the recording, so a transcript made from another recording's audio
  // would be noticed.
  EXPECT_EQ(std::get<status::Succeeded>(done.status).result.transcript.raw_text,
            "words of " + job.request.recording_id.to_string());
  // Success clears the pending retry but keeps the history of failures.
  EXPECT_FALSE(done.recovery->next_retry_at_ms.has_value());
  EXPECT_EQ(done.recovery->failures.size(), 2u);
  EXPECT_EQ(provider->calls(), 3);
  // The file says the same as the store's answer, and the measurements the same as the file.
  EXPECT_EQ(*private_files::read_json<Job>(pipeline->jobs()->path(job.id)), done);
  expect_latency_agrees(pipeline->jobs()->latency_path(), done);
}

// The provider's 30 s beats the schedule's 2 s, so the attempts start at 0 s, 30 s and 35 s. The
// third uses up kAttemptLimit, and the job ends with that attempt's own error, though it is marked
// retryable.
TEST_F(PipelineTest, ProvidersLongerRetryAfterWinsAndAThirdFailureIsFinal) {
  provider->script({{transient(30'000)}, {transient()}, {transient()}});
  auto job = submit();
  const auto t0 = clock->unix_ms();
  pipeline->start_worker();
  executor->run_until_idle();
  auto first = job_now(job.id);
  ASSERT_TRUE(attempts(first) == 1 && is_queued(first)) << base::json::to_text(first);
  EXPECT_EQ(first.recovery->next_retry_at_ms, t0 + 30'000);
  executor->advance(29s);
  EXPECT_EQ(provider->calls(), 1);
  executor->advance(1s);
  auto second = job_now(job.id);
  ASSERT_TRUE(attempts(second) == 2 && is_queued(second)) << base::json::to_text(second);
  executor->advance(5s);
  auto failed = job_now(job.id);
  ASSERT_TRUE(std::holds_alternative<status::Failed>(failed.status)) << base::json::to_text(failed);
  EXPECT_EQ(std::get<status::Failed>(failed.status).error, transient());
  EXPECT_EQ(failed.recovery->failures.size(), 3u);
  // Reads the job from its file rather than from the store, so it is the two files on disk that
  // are compared.
  expect_latency_agrees(pipeline->jobs()->latency_path(),
                        *private_files::read_json<Job>(pipeline->jobs()->path(job.id)));
}

TEST_F(PipelineTest, StorageBudgetOfTheDataFolderBoundsWhatTheStoresWrite) {
  close_pipeline();
  limits::Limits small;
  small.storage_bytes = 1 << 20;  // room for a small recording, not for a job's 4 MiB reservation
  open(small);
  // The recording has to fit the same budget that then refuses the job, since both stores share
  // it.
  auto recording = jobs::testing::save_recording(*pipeline->recordings(), dir.path() / "scratch");
  auto refused = pipeline->jobs()->submit(jobs::testing::request_for(recording));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code, ErrorCode::rate_limited);
  EXPECT_EQ(refused.error().message,
            "Storage budget reached; export/delete history or raise the configured budget before retrying. Saved "
            "audio is retained.");
  // A refused submission leaves no job behind for a later pass to pick up.
  EXPECT_TRUE(pipeline->jobs()->all()->empty());
}

TEST_F(PipelineTest, RetryAfterBeyondTheCapFailsTheJobForAManualRetry) {
  // 2^53 ms is hundreds of thousands of years, far above kMaxAutomaticDelayMs (600'000 ms, ten
  // minutes). The job therefore fails after its first attempt although two are left, and its error
  // stays retryable so that the user can try again.
  const auto years = std::uint64_t{1} << 53;
  provider->script({{transient(years)}});
  auto job = submit();
  pipeline->start_worker();
  executor->run_until_idle();
  auto failed = job_now(job.id);
  ASSERT_TRUE(std::holds_alternative<status::Failed>(failed.status)) << base::json::to_text(failed);
  EXPECT_TRUE(std::get<status::Failed>(failed.status).error.retryable);
  EXPECT_FALSE(failed.recovery->next_retry_at_ms.has_value());
}

// The provider hangs until told to stop, so its call runs on the pipeline's pool; the time limit is
// a timer of the worker's executor and cuts the attempt off on the test's thread.
TEST_F(PipelineTest, AttemptPastItsTimeLimitEndsAsProviderTimeout) {
  close_pipeline();
  open({}, {}, Calls::on_pool);
  // The second field makes the call hang until its stop token is set; it gives no answer of its
  // own before that.
  provider->script({{std::nullopt, true}});
  auto job = submit();
  pipeline->start_worker();
  executor->run_until_idle();
  // The job is marked transcribing by the time the executor is idle, while the call is out on the
  // pool.
  ASSERT_TRUE(std::holds_alternative<status::Transcribing>(job_now(job.id).status));
  // The limit is 900 s: at 899 s the attempt still runs, and one second more ends it.
  executor->advance(std::chrono::seconds(899));
  EXPECT_TRUE(std::holds_alternative<status::Transcribing>(job_now(job.id).status));
  executor->advance(std::chrono::seconds(1));
  auto timed_out = job_now(job.id);
  // A timeout counts as a started attempt and is retryable, so the job returns to the queue
  // instead of failing.
  ASSERT_TRUE(is_queued(timed_out) && attempts(timed_out) == 1) << base::json::to_text(timed_out);
  const auto& failure = timed_out.recovery->failures.at(0);
  EXPECT_EQ(failure.error, timeout_error());
  EXPECT_EQ(failure.error.message, "Processing timed out; saved audio is available for retry.");
}

TEST_F(PipelineTest, AProviderThatThrowsIsLoggedAndTheAttemptEndsAsWorkerStopped) {
  // Both are declared before the sink, which refers to them until it goes out of scope. The mutex
  // is there because a log line may come from another thread.
  std::mutex lines_mutex;
  std::vector<std::string> lines;
  base::log::ScopedSink sink([&](base::log::Level, std::string_view line) {
    std::lock_guard g(lines_mutex);
    lines.emplace_back(line);
  });
  // The third field makes the call throw instead of returning a result.
  provider->script({{std::nullopt, false, true}});
  auto job = submit();
  pipeline->start_worker();
  executor->run_until_idle();
  auto failed = job_now(job.id);
  // Unlike a transient failure this one is final: the job fails on its first attempt and no retry
  // is planned.
  ASSERT_TRUE(std::holds_alternative<status::Failed>(failed.status)) << base::json::to_text(failed);
  EXPECT_EQ(std::get<status::Failed>(failed.status).error, worker_stopped_error());
  std::lock_guard g(lines_mutex);
  EXPECT_THAT(lines, ::testing::Contains("transcription provider: exception escaped: provider bug"));
}

// Dropping the pipeline mid-attempt stops the provider call and joins the thread it runs on before
// it returns; the job stays transcribing, for the next opening to repair.
TEST_F(PipelineTest, DroppingThePipelineMidAttemptStopsAndJoinsItsThreads) {
  close_pipeline();
  open({}, {}, Calls::on_pool);
  provider->script({{std::nullopt, true}});
  auto job = submit();
  pipeline->start_worker();
  executor->run_until_idle();
  ASSERT_TRUE(std::holds_alternative<status::Transcribing>(job_now(job.id).status));
  // If the worker, a timer or the attempt owned the pipeline, the reset below would not destroy it
  // and this pointer would stay alive.
  std::weak_ptr<Pipeline> weak = pipeline;
  // Resets the pipeline directly, without stopping the executor first. That is allowed because the
  // executor is not run again before TearDown() stops it.
  pipeline.reset();
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(provider.use_count(), 1);  // the attempt's task, holding the provider, has ended
  // The store went with the pipeline, so the job is read from its file.
  EXPECT_TRUE(std::holds_alternative<status::Transcribing>(
      private_files::read_json<Job>(dir.path() / "data/jobs" / (job.id.to_string() + ".json"))->status));
}

// A pass honours its stop token: stopped before its turn it does nothing; stopped during an
// attempt it ends at once, the provider call is told to stop, and the job stays transcribing for
// the next opening to repair.
TEST_F(PipelineTest, AStoppedPassLeavesTheJobAsItFoundIt) {
  close_pipeline();
  open({}, {}, Calls::on_pool);
  provider->script({{std::nullopt, true}});
  auto job = submit();

  std::stop_source before;
  // Stopped before the request is made, so the pass finds its stop set when its turn comes; it
  // reports success and the job stays equal to the one submitted.
  before.request_stop();
  std::optional<Result<void>> skipped;
  pipeline->request_pass(before.get_token(), [&](Result<void> r) { skipped = std::move(r); });
  executor->run_until_idle();
  ASSERT_TRUE(skipped.has_value());
  EXPECT_TRUE(skipped->has_value());
  EXPECT_EQ(job_now(job.id), job);

  std::stop_source during;
  std::optional<Result<void>> ended;
  pipeline->request_pass(during.get_token(), [&](Result<void> r) { ended = std::move(r); });
  executor->run_until_idle();
  ASSERT_TRUE(std::holds_alternative<status::Transcribing>(job_now(job.id).status));
  EXPECT_FALSE(ended.has_value());  // the pass waits for its attempt without holding the thread
  during.request_stop();
  // The stop is handed back to the worker's executor, so the pass ends only once that runs again.
  executor->run_until_idle();
  ASSERT_TRUE(ended.has_value());
  // A stop is no failure: the pass gives success, and no outcome is written for the cut-off
  // attempt.
  EXPECT_TRUE(ended->has_value());
  EXPECT_TRUE(std::holds_alternative<status::Transcribing>(job_now(job.id).status));
}

TEST_F(PipelineTest, CancelingRetriesStopsFurtherAttempts) {
  // The second entry would succeed, so an attempt made despite the cancel would show in both the
  // call count and the job's status.
  provider->script({{transient()}, {}});
  auto job = submit();
  pipeline->start_worker();
  executor->run_until_idle();
  auto first = job_now(job.id);
  ASSERT_TRUE(attempts(first) == 1 && is_queued(first)) << base::json::to_text(first);
  // Asks for `Queued`, but with `Cancel::yes` a job that has already used an attempt comes back
  // failed with code `interrupted`.
  auto canceled = pipeline->jobs()->change_status(job.id, status::Queued{}, std::nullopt, disk::Cancel::yes);
  ASSERT_TRUE(canceled.has_value());
  EXPECT_EQ(std::get<status::Failed>(canceled->status).error.code, ErrorCode::interrupted);
  // Well past the retry due at 2 s. The worker's own passes run during this advance, and one more
  // is requested after it.
  executor->advance(std::chrono::seconds(10));
  ASSERT_TRUE(pass().has_value());
  EXPECT_EQ(provider->calls(), 1);
  EXPECT_EQ(*pipeline->jobs()->get(job.id), *canceled);
}

TEST_F(PipelineTest, UnknownProviderFailsWithoutAnAttempt) {
  auto recording = jobs::testing::save_recording(*pipeline->recordings(), dir.path() / "scratch");
  auto job = *pipeline->jobs()->submit(jobs::testing::request_for(recording, transcription::ProviderId::grok));
  ASSERT_TRUE(pass().has_value());
  auto failed = *pipeline->jobs()->get(job.id);
  EXPECT_EQ(std::get<status::Failed>(failed.status).error, provider_unavailable_error());
  // No attempt was started, so the failure is noted under number 0.
  EXPECT_EQ(failed.recovery->failures.at(0).attempt, 0u);
  EXPECT_EQ(provider->calls(), 0);
}

TEST_F(PipelineTest, UsedUpAttemptsWithoutAFailureGiveTheExhaustedError) {
  auto job = submit();
  transcription::RecognitionRecovery used;
  // Equal to kAttemptLimit, with an empty failure list: there is no last error to report, so the
  // job gets the general exhausted one.
  used.attempts_started = 3;
  ASSERT_TRUE(pipeline->jobs()->change_status(job.id, status::Queued{}, used, disk::Cancel::no));
  ASSERT_TRUE(pass().has_value());
  auto failed = *pipeline->jobs()->get(job.id);
  EXPECT_EQ(std::get<status::Failed>(failed.status).error, exhausted_error());
  EXPECT_EQ(provider->calls(), 0);
}

// Calls the repair function directly, without a pipeline, with 10'000 as the current time.
TEST(Interrupted, RepairOfAJobFoundTranscribing) {
  struct Case {
    std::optional<std::uint64_t> attempts;  // none: no recovery record
    bool canceled;
    bool queued;
    // Milliseconds from now to the next attempt; none when no retry time is expected.
    std::optional<std::uint64_t> retry_in;
    std::optional<ApiError> error;
  };
  // One started attempt gives a retry at 10'000 + 2'000 = 12'000, two give 15'000, and three reach
  // the limit and fail. A cancel fails the job even with attempts left, but only once one was
  // started: with 0 attempts the job is simply queued again.
  const Case cases[] = {
      {std::nullopt, false, true, std::nullopt, std::nullopt},
      {0, true, true, std::nullopt, std::nullopt},
      {1, false, true, 2'000, std::nullopt},
      {2, false, true, 5'000, std::nullopt},
      {3, false, false, std::nullopt, interruption_error()},
      {1, true, false, std::nullopt, disk::canceled_error()},
  };
  for (const auto& c : cases) {
    Job job;
    job.id = base::Uuid::v4();
    job.status = status::Transcribing{};
    if (c.attempts) {
      job.recovery = transcription::RecognitionRecovery{};
      job.recovery->attempts_started = *c.attempts;
      job.recovery->canceled = c.canceled;
    }
    auto [id, next, recovery] = interrupted(job, 10'000);
    EXPECT_EQ(id, job.id);
    EXPECT_EQ(std::holds_alternative<status::Queued>(next), c.queued);
    EXPECT_EQ(recovery.next_retry_at_ms, c.retry_in ? std::optional(10'000 + *c.retry_in) : std::nullopt);
    if (c.error) {
      EXPECT_EQ(std::get<status::Failed>(next).error, *c.error);
    }
    // The interruption is recorded only against a started attempt. In the canceled case the
    // recorded failure is still the interruption, while the job's own error is the canceled one.
    const bool recorded = c.attempts.value_or(0) > 0;
    ASSERT_EQ(recovery.failures.size(), recorded ? 1u : 0u);
    if (recorded) {
      EXPECT_EQ(recovery.failures[0].error, interruption_error());
    }
  }
}

TEST_F(PipelineTest, SecondOpeningOfTheSameFolderIsRefusedAndChangesNothing) {
  auto job = submit();
  // Opening empties the previews folder, so this entry survives only if the second opening is
  // refused before it repairs anything.
  std::filesystem::create_directory(dir.path() / "data" / "previews" / "kept");
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The lock is tested from another process. The child sends its answer through the pipe, since
  // its own GoogleTest results would not reach the parent.
  pid_t child = fork();
  if (child == 0) {
    auto second = Pipeline::open_shared(dir.path() / "data", {}, dir.path() / "state/modes", {}, 1 << 20,
                                       {.clock = clock, .cadence = base::system_clock()});
    std::string answer = second ? "opened" : second.error().message + (second.error().retryable ? "|retryable" : "");
    (void)!write(fds[1], answer.data(), answer.size());
    // Leaves without running destructors, so the child does not tear down its copies of the
    // fixture and the pipeline, which belong to the parent.
    _exit(0);
  }
  // With the parent's write end closed, read() sees end of file if the child dies without
  // answering, instead of blocking.
  close(fds[1]);
  std::string answer(512, '\0');
  // A failed read returns -1, which becomes an empty string and fails the comparison below.
  answer.resize(std::max<ssize_t>(0, read(fds[0], answer.data(), answer.size())));
  close(fds[0]);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(answer,
            "Data directory is already in use by another Pellwick Ziduvid process; use a separate QUILLO_DATA_DIR."
            "|retryable");
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "data" / "previews" / "kept"));
  EXPECT_EQ(*pipeline->jobs()->get(job.id), job);
}

TEST_F(PipelineTest, LockFileOfADeadProcessDoesNotBlockAndPreviewsAreEmptied) {
  close_pipeline();
  std::filesystem::create_directories(dir.path() / "data" / "previews" / "old");
  // The lock file outlives the pipeline that made it: what refuses an opening is a lock being
  // held, not the file being there.
  ASSERT_TRUE(std::filesystem::exists(dir.path() / "data" / "quillo.lock"));
  open();
  EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "data" / "previews"));
}

TEST_F(PipelineTest, KilledMidAttemptTheJobIsRequeuedWithTheInterruptionRecorded) {
  auto job = submit();
  close_pipeline();  // the child owns the folder now
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    auto hanging = std::make_shared<ProviderFake>();
    hanging->script({{std::nullopt, true}});
    // Tells the parent that the provider has been called, so the kill lands inside an attempt and
    // not before it.
    hanging->on_call = [&] { (void)!write(fds[1], "x", 1); };
    // Opened after the fork, so the pipeline's threads start in the child. No executors are given:
    // it runs on its own threads and the real clock.
    auto p = Pipeline::open_shared(dir.path() / "data", {hanging}, dir.path() / "state/modes", {}, 1 << 20,
                                   {.clock = base::system_clock(), .cadence = base::system_clock()});
    // Exit codes 1 and 2 both mean the child ended by itself; the parent's WIFSIGNALED check tells
    // them from the kill.
    if (!p) _exit(1);
    (void)(*p)->run_pending();  // blocks inside the attempt until killed
    _exit(2);
  }
  close(fds[1]);
  char started = 0;
  ASSERT_EQ(read(fds[0], &started, 1), 1);  // the attempt is running in the child
  close(fds[0]);
  // SIGKILL cannot be caught, so the child's pipeline gets no chance to stop its attempt or write
  // an outcome.
  kill(child, SIGKILL);
  int wstatus = 0;
  // Besides reaping the child, this makes sure it is gone, and its lock with it, before the folder
  // is opened again.
  waitpid(child, &wstatus, 0);
  ASSERT_TRUE(WIFSIGNALED(wstatus));

  EXPECT_TRUE(std::holds_alternative<status::Transcribing>(
      private_files::read_json<Job>(dir.path() / "data/jobs" / (job.id.to_string() + ".json"))->status));
  // The retry delay counts from the reopening on the fixture's clock, not from the child's
  // real-time stamps.
  const auto reopened_at = clock->unix_ms();
  open();
  auto repaired = *pipeline->jobs()->get(job.id);
  ASSERT_TRUE(std::holds_alternative<status::Queued>(repaired.status));
  EXPECT_EQ(repaired.request, job.request);
  EXPECT_EQ(repaired.recovery->attempts_started, 1u);
  ASSERT_EQ(repaired.recovery->failures.size(), 1u);
  EXPECT_EQ(repaired.recovery->failures[0].error, interruption_error());
  EXPECT_EQ(repaired.recovery->next_retry_at_ms, reopened_at + 2'000);
  // The saved audio survived and the retry succeeds.
  clock->advance(std::chrono::seconds(2));
  // No worker was started after the reopening, so this pass makes the retry, which is due exactly
  // now.
  ASSERT_TRUE(pass().has_value());
  auto done = *pipeline->jobs()->get(job.id);
  EXPECT_TRUE(std::holds_alternative<status::Succeeded>(done.status));
  // The attempt the kill cut off is failed in the measurements, as in the job.
  expect_latency_agrees(pipeline->jobs()->latency_path(), done);
}

// A text-mode service that notes which jobs it is given. It reports no pending context, so a
// hand-off has nothing to wait for.
class CountingModes final : public RecordedModes {
 public:
  std::expected<bool, ApiError> context_pending(const base::Uuid&) override { return false; }
  std::expected<void, ApiError> start_recorded(const base::Uuid& job_id) override {
    std::lock_guard g(mutex);
    started.push_back(job_id);
    return {};
  }
  // Guards `started`, because the pipeline makes its hand-offs on pool threads.
  std::mutex mutex;
  std::vector<base::Uuid> started;
};

TEST_F(PipelineTest, OnlySucceededJobsThatWereNotCanceledAreHandedToTheirMode) {
  auto modes = std::make_shared<CountingModes>();
  close_pipeline();
  open({}, [modes](Pipeline&) { return std::expected<std::shared_ptr<RecordedModes>, ApiError>(modes); });
  auto ok = submit();
  auto recording = jobs::testing::save_recording(*pipeline->recordings(), dir.path() / "scratch");
  // No provider in the list serves this job, so it fails in the pass and must not be handed on.
  auto bad = *pipeline->jobs()->submit(jobs::testing::request_for(recording, transcription::ProviderId::grok));
  auto canceled = submit();
  // Walks the third job by hand to a state that is both succeeded and canceled: it is canceled
  // while transcribing, then given a result. Its status alone would let it through, so only the
  // cancel mark can hold it back.
  ASSERT_TRUE(pipeline->jobs()->change_status(canceled.id, status::Transcribing{}, std::nullopt, disk::Cancel::no));
  ASSERT_TRUE(pipeline->jobs()->change_status(canceled.id, status::Queued{}, std::nullopt, disk::Cancel::yes));
  ASSERT_TRUE(pipeline->jobs()->change_status(canceled.id, jobs::testing::succeeded("x"), std::nullopt, disk::Cancel::no));
  ASSERT_TRUE(pass().has_value());
  // Asks for the hand-off directly, so that the method's own check is tested and not just the
  // pass's choice of jobs.
  pipeline->process_recorded_mode(canceled.id);
  pipeline->process_recorded_mode(bad.id);
  EXPECT_EQ(modes->started, std::vector<base::Uuid>{ok.id});
}

}  // namespace
}  // namespace jobs::runtime
