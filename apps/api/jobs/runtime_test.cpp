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
#include "base/testing/temp_dir.h"
#include "base/log/log.h"

namespace jobs::runtime {
namespace {

using providers::ProviderFake;
using transcription::ApiError;
using transcription::ErrorCode;
using transcription::Job;
namespace status = transcription::job_status;

ApiError transient(std::optional<std::uint64_t> retry_after = std::nullopt) {
  return {ErrorCode::provider_failed, "Provider failed for now.", true, retry_after};
}

class PipelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(dir.path() / "scratch");
    open();
  }
  void TearDown() override { pipeline.reset(); }

  void open(limits::Limits limits = {}) {
    limits.work_timeout = std::chrono::seconds(900);
    auto p = Pipeline::open_shared(dir.path() / "data", {provider}, dir.path() / "state/modes", limits, 1 << 20,
                                   {.clock = clock, .cadence = base::system_clock(), .mode_service = {}});
    ASSERT_TRUE(p.has_value()) << p.error().message;
    pipeline = *p;
  }

  Job submit() {
    auto recording = jobs::testing::save_recording(*pipeline->recordings(), dir.path() / "scratch");
    auto job = pipeline->jobs()->submit(jobs::testing::request_for(recording));
    EXPECT_TRUE(job.has_value());
    return *job;
  }

  // Waits (for real, on the job store's change broadcast) until the job satisfies `ready`.
  Job wait_for(const base::Uuid& id, const std::function<bool(const Job&)>& ready) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (true) {
      auto job = *pipeline->jobs()->get(id);
      if (ready(job)) return job;
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "job never reached the expected state: " << base::json::to_text(job);
        return job;
      }
      receiver.recv_until(*base::system_clock(), std::chrono::steady_clock::now() + std::chrono::milliseconds(100), {});
    }
  }

  base::testing::TempDir dir;
  std::shared_ptr<base::FakeClock> clock = std::make_shared<base::FakeClock>();
  std::shared_ptr<ProviderFake> provider = std::make_shared<ProviderFake>();
  std::shared_ptr<Pipeline> pipeline;
  base::sync::Broadcast<Job>::Receiver receiver = [] {
    base::sync::Broadcast<Job> unused(1);
    return unused.subscribe();
  }();
};

std::uint64_t attempts(const Job& j) { return j.recovery ? j.recovery->attempts_started : 0; }

// The job file and the measurement file tell one story: a record per started attempt, numbered
// from 1, each attempt the job lists as failed is failed there too, and the last attempt's outcome
// is the job's final state.
void expect_latency_agrees(const std::filesystem::path& latency, const Job& job) {
  using latency::measurements::Outcome;
  std::vector<latency::measurements::Record> records;
  for (auto& r : latency::measurements::read(latency))
    if (r.attempt_id == job.id) records.push_back(std::move(r));
  ASSERT_EQ(records.size(), attempts(job)) << base::json::to_text(job);
  std::set<std::uint64_t> failed;
  for (const auto& f : job.recovery->failures) failed.insert(f.attempt);
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto attempt = i + 1;
    EXPECT_EQ(records[i].provider_attempt, attempt);
    EXPECT_EQ(records[i].recording_id, job.request.recording_id);
    const bool last = attempt == records.size();
    const auto expected = failed.contains(attempt) ? Outcome::failed
                          : last && std::holds_alternative<status::Succeeded>(job.status) ? Outcome::succeeded
                                                                                           : Outcome::pending;
    EXPECT_EQ(records[i].outcome, expected) << "attempt " << attempt;
  }
}
bool is_queued(const Job& j) { return std::holds_alternative<status::Queued>(j.status); }
bool finished(const Job& j) { return !disk::unfinished(j.status); }

TEST_F(PipelineTest, FailFailSucceedFollowsTheRetrySchedule) {
  provider->script({{transient()}, {transient(3'000)}, {}});
  receiver = pipeline->jobs()->subscribe();
  auto job = submit();
  const auto t0 = clock->unix_ms();
  pipeline->start_worker();

  auto first = wait_for(job.id, [](const Job& j) { return attempts(j) == 1 && is_queued(j); });
  ASSERT_EQ(first.recovery->failures.size(), 1u);
  EXPECT_EQ(first.recovery->failures[0].attempt, 1u);
  EXPECT_EQ(first.recovery->failures[0].at_ms, t0);
  EXPECT_EQ(first.recovery->next_retry_at_ms, t0 + 2'000);

  // Not due yet: a pass one second later starts nothing.
  ASSERT_TRUE(clock->wait_for_waiters(1));
  clock->advance(std::chrono::milliseconds(1'000));
  ASSERT_TRUE(clock->wait_for_waiters(1));
  EXPECT_EQ(provider->calls(), 1);
  clock->advance(std::chrono::milliseconds(1'000));

  // The second failure asks for 3 s, less than the schedule's 5 s, so 5 s it is.
  auto second = wait_for(job.id, [](const Job& j) { return attempts(j) == 2 && is_queued(j); });
  ASSERT_EQ(second.recovery->failures.size(), 2u);
  EXPECT_EQ(second.recovery->failures[1].attempt, 2u);
  EXPECT_EQ(second.recovery->failures[1].at_ms, t0 + 2'000);
  EXPECT_EQ(second.recovery->next_retry_at_ms, t0 + 7'000);

  ASSERT_TRUE(clock->wait_for_waiters(1));
  clock->advance(std::chrono::milliseconds(5'000));
  auto done = wait_for(job.id, [](const Job& j) { return finished(j); });
  ASSERT_TRUE(std::holds_alternative<status::Succeeded>(done.status)) << base::json::to_text(done);
  EXPECT_EQ(std::get<status::Succeeded>(done.status).result.transcript.raw_text,
            "words of " + job.request.recording_id.to_string());
  EXPECT_FALSE(done.recovery->next_retry_at_ms.has_value());
  EXPECT_EQ(done.recovery->failures.size(), 2u);
  EXPECT_EQ(provider->calls(), 3);
  // The file says the same as the store's answer, and the measurements (stored after the outcome
  // was published; the pass is over when the worker sleeps again) the same as the file.
  EXPECT_EQ(*private_files::read_json<Job>(pipeline->jobs()->path(job.id)), done);
  ASSERT_TRUE(clock->wait_for_waiters(1));
  expect_latency_agrees(pipeline->jobs()->latency_path(), done);
}

TEST_F(PipelineTest, ProvidersLongerRetryAfterWinsAndAThirdFailureIsFinal) {
  provider->script({{transient(30'000)}, {transient()}, {transient()}});
  receiver = pipeline->jobs()->subscribe();
  auto job = submit();
  const auto t0 = clock->unix_ms();
  pipeline->start_worker();
  auto first = wait_for(job.id, [](const Job& j) { return attempts(j) == 1 && is_queued(j); });
  EXPECT_EQ(first.recovery->next_retry_at_ms, t0 + 30'000);
  ASSERT_TRUE(clock->wait_for_waiters(1));
  clock->advance(std::chrono::milliseconds(30'000));
  wait_for(job.id, [](const Job& j) { return attempts(j) == 2 && is_queued(j); });
  ASSERT_TRUE(clock->wait_for_waiters(1));
  clock->advance(std::chrono::milliseconds(5'000));
  auto failed = wait_for(job.id, [](const Job& j) { return finished(j); });
  ASSERT_TRUE(std::holds_alternative<status::Failed>(failed.status));
  EXPECT_EQ(std::get<status::Failed>(failed.status).error, transient());
  EXPECT_EQ(failed.recovery->failures.size(), 3u);
  ASSERT_TRUE(clock->wait_for_waiters(1));
  expect_latency_agrees(pipeline->jobs()->latency_path(),
                        *private_files::read_json<Job>(pipeline->jobs()->path(job.id)));
}

TEST_F(PipelineTest, StorageBudgetOfTheDataFolderBoundsWhatTheStoresWrite) {
  pipeline.reset();
  limits::Limits small;
  small.storage_bytes = 1 << 20;  // room for a small recording, not for a job's 4 MiB reservation
  open(small);
  auto recording = jobs::testing::save_recording(*pipeline->recordings(), dir.path() / "scratch");
  auto refused = pipeline->jobs()->submit(jobs::testing::request_for(recording));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code, ErrorCode::rate_limited);
  EXPECT_EQ(refused.error().message,
            "Storage budget reached; export/delete history or raise the configured budget before retrying. Saved "
            "audio is retained.");
  EXPECT_TRUE(pipeline->jobs()->all()->empty());
}

TEST_F(PipelineTest, RetryAfterBeyondTheCapFailsTheJobForAManualRetry) {
  const auto years = std::uint64_t{1} << 53;
  provider->script({{transient(years)}});
  receiver = pipeline->jobs()->subscribe();
  auto job = submit();
  pipeline->start_worker();
  auto failed = wait_for(job.id, [](const Job& j) { return finished(j); });
  ASSERT_TRUE(std::holds_alternative<status::Failed>(failed.status));
  EXPECT_TRUE(std::get<status::Failed>(failed.status).error.retryable);
  EXPECT_FALSE(failed.recovery->next_retry_at_ms.has_value());
}

TEST_F(PipelineTest, AttemptPastItsTimeLimitEndsAsProviderTimeout) {
  provider->script({{std::nullopt, true}});
  receiver = pipeline->jobs()->subscribe();
  auto job = submit();
  pipeline->start_worker();
  wait_for(job.id, [](const Job& j) { return std::holds_alternative<status::Transcribing>(j.status); });
  ASSERT_TRUE(clock->wait_for_waiters(1));  // the worker waits for the attempt
  clock->advance(std::chrono::seconds(900));
  auto timed_out = wait_for(job.id, [](const Job& j) { return is_queued(j) && attempts(j) == 1; });
  const auto& failure = timed_out.recovery->failures.at(0);
  EXPECT_EQ(failure.error, timeout_error());
  EXPECT_EQ(failure.error.message, "Processing timed out; saved audio is available for retry.");
}

TEST_F(PipelineTest, AProviderThatThrowsIsLoggedAndTheAttemptEndsAsWorkerStopped) {
  std::mutex lines_mutex;
  std::vector<std::string> lines;
  base::log::ScopedSink sink([&](base::log::Level, std::string_view line) {
    std::lock_guard g(lines_mutex);
    lines.emplace_back(line);
  });
  provider->script({{std::nullopt, false, true}});
  receiver = pipeline->jobs()->subscribe();
  auto job = submit();
  pipeline->start_worker();
  auto failed = wait_for(job.id, [](const Job& j) { return finished(j); });
  ASSERT_TRUE(std::holds_alternative<status::Failed>(failed.status));
  EXPECT_EQ(std::get<status::Failed>(failed.status).error, worker_stopped_error());
  std::lock_guard g(lines_mutex);
  EXPECT_THAT(lines, ::testing::Contains("transcription provider: exception escaped: provider bug"));
}

// Dropping the pipeline mid-attempt stops the provider call and joins the worker and the attempt's
// thread before it returns; the job stays transcribing, for the next opening to repair.
TEST_F(PipelineTest, DroppingThePipelineMidAttemptStopsAndJoinsItsThreads) {
  provider->script({{std::nullopt, true}});
  receiver = pipeline->jobs()->subscribe();
  auto job = submit();
  pipeline->start_worker();
  wait_for(job.id, [](const Job& j) { return std::holds_alternative<status::Transcribing>(j.status); });
  std::weak_ptr<Pipeline> weak = pipeline;
  pipeline.reset();
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(provider.use_count(), 1);  // the attempt's task, holding the provider, has ended
  EXPECT_TRUE(std::holds_alternative<status::Transcribing>(
      private_files::read_json<Job>(dir.path() / "data/jobs" / (job.id.to_string() + ".json"))->status));
}

TEST_F(PipelineTest, CancelingRetriesStopsFurtherAttempts) {
  provider->script({{transient()}, {}});
  receiver = pipeline->jobs()->subscribe();
  auto job = submit();
  pipeline->start_worker();
  wait_for(job.id, [](const Job& j) { return attempts(j) == 1 && is_queued(j); });
  auto canceled = pipeline->jobs()->change_status(job.id, status::Queued{}, std::nullopt, disk::Cancel::yes);
  ASSERT_TRUE(canceled.has_value());
  EXPECT_EQ(std::get<status::Failed>(canceled->status).error.code, ErrorCode::interrupted);
  ASSERT_TRUE(clock->wait_for_waiters(1));
  clock->advance(std::chrono::seconds(10));
  ASSERT_TRUE(pipeline->run_pending().has_value());
  EXPECT_EQ(provider->calls(), 1);
  EXPECT_EQ(*pipeline->jobs()->get(job.id), *canceled);
}

TEST_F(PipelineTest, UnknownProviderFailsWithoutAnAttempt) {
  auto recording = jobs::testing::save_recording(*pipeline->recordings(), dir.path() / "scratch");
  auto job = *pipeline->jobs()->submit(jobs::testing::request_for(recording, transcription::ProviderId::grok));
  ASSERT_TRUE(pipeline->run_pending().has_value());
  auto failed = *pipeline->jobs()->get(job.id);
  EXPECT_EQ(std::get<status::Failed>(failed.status).error, provider_unavailable_error());
  EXPECT_EQ(failed.recovery->failures.at(0).attempt, 0u);
  EXPECT_EQ(provider->calls(), 0);
}

TEST_F(PipelineTest, UsedUpAttemptsWithoutAFailureGiveTheExhaustedError) {
  auto job = submit();
  transcription::RecognitionRecovery used;
  used.attempts_started = 3;
  ASSERT_TRUE(pipeline->jobs()->change_status(job.id, status::Queued{}, used, disk::Cancel::no));
  ASSERT_TRUE(pipeline->run_pending().has_value());
  auto failed = *pipeline->jobs()->get(job.id);
  EXPECT_EQ(std::get<status::Failed>(failed.status).error, exhausted_error());
  EXPECT_EQ(provider->calls(), 0);
}

TEST(Interrupted, RepairOfAJobFoundTranscribing) {
  struct Case {
    std::optional<std::uint64_t> attempts;  // none: no recovery record
    bool canceled;
    bool queued;
    std::optional<std::uint64_t> retry_in;
    std::optional<ApiError> error;
  };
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
    const bool recorded = c.attempts.value_or(0) > 0;
    ASSERT_EQ(recovery.failures.size(), recorded ? 1u : 0u);
    if (recorded) {
      EXPECT_EQ(recovery.failures[0].error, interruption_error());
    }
  }
}

TEST_F(PipelineTest, SecondOpeningOfTheSameFolderIsRefusedAndChangesNothing) {
  auto job = submit();
  std::filesystem::create_directory(dir.path() / "data" / "previews" / "kept");
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t child = fork();
  if (child == 0) {
    auto second = Pipeline::open_shared(dir.path() / "data", {}, dir.path() / "state/modes", {}, 1 << 20,
                                       {.clock = clock, .cadence = base::system_clock()});
    std::string answer = second ? "opened" : second.error().message + (second.error().retryable ? "|retryable" : "");
    (void)!write(fds[1], answer.data(), answer.size());
    _exit(0);
  }
  close(fds[1]);
  std::string answer(512, '\0');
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
  pipeline.reset();
  std::filesystem::create_directories(dir.path() / "data" / "previews" / "old");
  ASSERT_TRUE(std::filesystem::exists(dir.path() / "data" / "quillo.lock"));
  open();
  EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "data" / "previews"));
}

TEST_F(PipelineTest, KilledMidAttemptTheJobIsRequeuedWithTheInterruptionRecorded) {
  auto job = submit();
  pipeline.reset();  // the child owns the folder now
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    auto hanging = std::make_shared<ProviderFake>();
    hanging->script({{std::nullopt, true}});
    hanging->on_call = [&] { (void)!write(fds[1], "x", 1); };
    auto p = Pipeline::open_shared(dir.path() / "data", {hanging}, dir.path() / "state/modes", {}, 1 << 20,
                                   {.clock = base::system_clock(), .cadence = base::system_clock()});
    if (!p) _exit(1);
    (void)(*p)->run_pending();  // blocks inside the attempt until killed
    _exit(2);
  }
  close(fds[1]);
  char started = 0;
  ASSERT_EQ(read(fds[0], &started, 1), 1);  // the attempt is running in the child
  close(fds[0]);
  kill(child, SIGKILL);
  int wstatus = 0;
  waitpid(child, &wstatus, 0);
  ASSERT_TRUE(WIFSIGNALED(wstatus));

  EXPECT_TRUE(std::holds_alternative<status::Transcribing>(
      private_files::read_json<Job>(dir.path() / "data/jobs" / (job.id.to_string() + ".json"))->status));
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
  ASSERT_TRUE(pipeline->run_pending().has_value());
  auto done = *pipeline->jobs()->get(job.id);
  EXPECT_TRUE(std::holds_alternative<status::Succeeded>(done.status));
  // The attempt the kill cut off is failed in the measurements, as in the job.
  expect_latency_agrees(pipeline->jobs()->latency_path(), done);
}

class CountingModes final : public RecordedModes {
 public:
  std::expected<bool, ApiError> context_pending(const base::Uuid&) override { return false; }
  std::expected<void, ApiError> start_recorded(const base::Uuid& job_id) override {
    std::lock_guard g(mutex);
    started.push_back(job_id);
    return {};
  }
  std::mutex mutex;
  std::vector<base::Uuid> started;
};

TEST_F(PipelineTest, OnlySucceededJobsThatWereNotCanceledAreHandedToTheirMode) {
  auto modes = std::make_shared<CountingModes>();
  pipeline.reset();
  auto p = Pipeline::open_shared(dir.path() / "data", {provider}, dir.path() / "state/modes", {}, 1 << 20,
                                 {.clock = clock, .cadence = base::system_clock(), .mode_service = [modes] {
                                    return std::expected<std::shared_ptr<RecordedModes>, ApiError>(modes);
                                  }});
  pipeline = *p;
  auto ok = submit();
  auto recording = jobs::testing::save_recording(*pipeline->recordings(), dir.path() / "scratch");
  auto bad = *pipeline->jobs()->submit(jobs::testing::request_for(recording, transcription::ProviderId::grok));
  auto canceled = submit();
  ASSERT_TRUE(pipeline->jobs()->change_status(canceled.id, status::Transcribing{}, std::nullopt, disk::Cancel::no));
  ASSERT_TRUE(pipeline->jobs()->change_status(canceled.id, status::Queued{}, std::nullopt, disk::Cancel::yes));
  ASSERT_TRUE(pipeline->jobs()->change_status(canceled.id, jobs::testing::succeeded("x"), std::nullopt, disk::Cancel::no));
  ASSERT_TRUE(pipeline->run_pending().has_value());
  pipeline->process_recorded_mode(canceled.id);
  pipeline->process_recorded_mode(bad.id);
  EXPECT_EQ(modes->started, std::vector<base::Uuid>{ok.id});
}

}  // namespace
}  // namespace jobs::runtime
