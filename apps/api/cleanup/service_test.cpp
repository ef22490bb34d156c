// Job cleanup through its routes, with jobs in memory, a scripted text model and a fake clock.
#include "apps/api/cleanup/service.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <stdexcept>

#include "apps/api/cleanup/interfaces/job_access_fake.h"
#include "apps/api/cleanup/interfaces/provider_fake.h"
#include "apps/api/cleanup/interfaces/text_provider_fake.h"
#include "apps/api/cleanup/routes.h"
#include "apps/api/http/answer.h"
#include "apps/api/http/testing/requests.h"
#include "apps/api/transcription/envelope.h"
#include "base/clock_fake.h"
#include "base/log/log.h"

namespace cleanup {
namespace {

using transcription::ErrorCode;
using transcription::Job;
using transcription::ModelSelection;
using transcription::ProviderId;
namespace cleanup_result = transcription::cleanup_result;
namespace job_status = transcription::job_status;

// Names the same model as `kModelBody` below; tests compare stored outcomes and recorded calls
// with this value, so the two must change together.
const ModelSelection kModel{ProviderId::openai, "gpt-5.4-mini"};
const char* kModelBody = R"({"api_version":"1","data":{"provider":"openai","model":"gpt-5.4-mini"}})";

// Builds a transcribed job whose cleanup is `Off`. It gets fresh ids on each call, so several jobs
// can share one store, but it is not stored: a test puts it into `jobs` itself.
Job saved_job(std::string raw_text, transcription::Vocabulary vocabulary = {}) {
  Job job;
  job.id = base::Uuid::v4();
  job.request.recording_id = base::Uuid::v4();
  job.request.idempotency_key = base::Uuid::v4();
  job.request.options.vocabulary = std::move(vocabulary);
  transcription::TranscriptionResult result;
  result.transcript.raw_text = std::move(raw_text);
  result.cleanup = cleanup_result::Off{};
  job.status = job_status::Succeeded{std::move(result)};
  return job;
}

// Throws `std::bad_variant_access` unless the job succeeded. The reference points into `job`, so a
// caller that keeps it must keep the job in a variable too.
const transcription::TranscriptionResult& result_of(const Job& job) {
  return std::get<job_status::Succeeded>(job.status).result;
}
const transcription::CleanupResult& cleanup_of(const Job& job) { return result_of(job).cleanup; }
// Checks the job's own status first, so a queued or failed job gives false instead of making
// `cleanup_of` throw. That lets it serve directly as a `wait_for` predicate.
template <class State>
bool in_state(const Job& job) {
  return std::holds_alternative<job_status::Succeeded>(job.status) && std::holds_alternative<State>(cleanup_of(job));
}

// Holds model requests until opened; a request also ends when its caller stops it.
struct Hold {
  std::mutex mutex;
  // The `_any` variant is needed because only it has a wait that takes a stop token.
  std::condition_variable_any cv;
  bool open = false;
  // Counts arrivals and never falls, so it is not the number of requests blocked at this moment.
  int waiting = 0;

  // Blocks until open (true) or stopped (false).
  bool wait(std::stop_token stop) {
    std::unique_lock lock(mutex);
    ++waiting;
    // Requests and the test thread sleep on the same condition variable, so every sleeper is
    // woken; `notify_one` could pick another held request and leave `wait_for_requests` asleep.
    cv.notify_all();
    // Returns the value of `open` when the wait ends, so a stop that arrives after the release
    // still gives true.
    return cv.wait(lock, stop, [&] { return open; });
  }
  void wait_for_requests(int n) {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return waiting >= n; });
  }
  // One way: `open` is not set back, so requests that arrive after the release pass straight
  // through.
  void release() {
    std::lock_guard g(mutex);
    open = true;
    cv.notify_all();
  }
};

// Holds the fakes and a service that is opened by the first request, so `service` is null until
// then. Jobs put before that request are already in the store when the service opens and looks for
// pending cleanups.
struct Fixture {
  using Variables = std::map<std::string, std::string>;
  explicit Fixture(Variables variables = {}) : env(std::move(variables)) {}

  // Each call makes a new service over the same store, model and clock, which is how a test plays
  // a process restart.
  std::shared_ptr<CleanupService> open() {
    CleanupService::Options options;
    options.jobs = jobs;
    options.provider = provider;
    options.clock = clock;
    options.validate = [](const ModelSelection& selection) -> transcription::Result<void> {
      if (selection.model == "not-a-model") return std::unexpected(provider::unsupported_model());
      return {};
    };
    // Reads `env` whenever the service asks for its limits, so a test can change a variable
    // between two starts without reopening. A name that is not in the map counts as unset.
    options.limits = [this] {
      return limits::Limits::from([this](const char* name) -> std::optional<std::string> {
        auto it = env.find(name);
        return it == env.end() ? std::nullopt : std::optional(it->second);
      });
    };
    auto opened = CleanupService::open(std::move(options));
    // `EXPECT` rather than `ASSERT`, because `ASSERT` can't be used in a function that returns a
    // value; a failed opening is reported and gives null.
    EXPECT_TRUE(opened.has_value());
    return opened ? *opened : nullptr;
  }

  http::Response send(std::string method, std::string path, std::string body = "") {
    if (!router) {
      service = open();
      router = std::make_unique<http::Router>(
          cleanup::router([this] { return transcription::Result<std::shared_ptr<CleanupService>>(service); }, models));
    }
    return http::testing::send(*router, std::move(method), std::move(path), std::move(body));
  }
  http::Response start(const Job& job, std::string body = kModelBody) {
    return send("POST", "/api/v1/jobs/" + job.id.to_string() + "/cleanup", std::move(body));
  }
  // A copy of what the store holds now, not a live view; the job must have been put before.
  Job stored(const Job& job) { return *jobs->get(job.id); }

  std::map<std::string, std::string> env;
  std::shared_ptr<base::FakeClock> clock = std::make_shared<base::FakeClock>();
  std::shared_ptr<JobAccessFake> jobs = std::make_shared<JobAccessFake>();
  std::shared_ptr<TextProviderFake> provider = std::make_shared<TextProviderFake>();
  std::shared_ptr<provider::CatalogFake> models = std::make_shared<provider::CatalogFake>();
  std::shared_ptr<CleanupService> service;
  std::unique_ptr<http::Router> router;
};

// A body that can't be read is reported with its text and gives a blank job, so the test goes on
// to its remaining checks.
Job answered_job(const http::Response& answer) {
  auto envelope = base::json::read<transcription::Envelope<Job>>(answer.body);
  EXPECT_TRUE(envelope.has_value()) << answer.body;
  return envelope ? envelope->data : Job{};
}

TEST(CleanupRoutes, StartAnswersPendingAndTheJobLaterHoldsTheCleanedText) {
  Fixture f;
  auto job = saved_job("so it works");
  f.jobs->put(job);
  // Queued before the start, because the run asks the model on its own thread as soon as it is
  // started.
  f.provider->push_answer(std::vector<std::string>{"So it works."});

  auto answer = f.start(job);
  EXPECT_EQ(answer.status, 202) << answer.body;
  // Looks at the answer and not at the store, where the background run may already have replaced
  // `Pending`.
  EXPECT_TRUE(in_state<cleanup_result::Pending>(answered_job(answer)));

  ASSERT_TRUE(f.jobs->wait_for(job.id, in_state<cleanup_result::Succeeded>));
  auto done = f.stored(job);
  EXPECT_EQ(std::get<cleanup_result::Succeeded>(cleanup_of(done)),
            (cleanup_result::Succeeded{"So it works.", kModel}));
  EXPECT_EQ(result_of(done).transcript, result_of(job).transcript);
  ASSERT_EQ(f.provider->calls().size(), 1u);
  EXPECT_EQ(f.provider->calls()[0].spans, std::vector<std::string>{"so it works"});
  EXPECT_EQ(f.provider->calls()[0].selection, kModel);

  // A finished cleanup can run again and replaces the stored outcome.
  f.service->wait_idle();
  f.provider->push_answer(std::vector<std::string>{"So, it works."});
  EXPECT_EQ(f.start(job).status, 202);
  // The text is compared as well as the state, so that the first run's outcome can't be taken for
  // the second's.
  ASSERT_TRUE(f.jobs->wait_for(job.id, [](const Job& j) {
    return in_state<cleanup_result::Succeeded>(j) &&
           std::get<cleanup_result::Succeeded>(cleanup_of(j)).cleaned_text == "So, it works.";
  }));
}

TEST(CleanupRoutes, AThirdConcurrentCleanupIsBusyAndARunningJobIsNotStartedTwice) {
  Hold hold;  // outlives the fixture, whose service joins the requests still waiting on it
  Fixture f;
  f.provider->set_handler([&](const TextProviderFake::Call& call, std::stop_token stop) -> TextProviderFake::Answer {
    // A stop ends the request with an error, so if an assertion fails before the release, dropping
    // the service doesn't wait for ever.
    if (!hold.wait(stop)) return std::unexpected(interrupted_error());
    return call.spans;
  });
  auto a = saved_job("first one"), b = saved_job("second one"), c = saved_job("third one");
  for (const auto& job : {a, b, c}) f.jobs->put(job);

  EXPECT_EQ(f.start(a).status, 202);
  EXPECT_EQ(f.start(b).status, 202);
  // Both runs are now inside their model request and stay there until the release, so the next two
  // starts meet a full service. No variable is set here, so the limit of two is the default.
  hold.wait_for_requests(2);

  // Job `a` is answered as pending even though no slot is free: the check for a running job comes
  // before the busy answer. The call count of 2 further down shows that no extra request was made.
  auto again = f.start(a);
  EXPECT_EQ(again.status, 202);
  EXPECT_TRUE(in_state<cleanup_result::Pending>(answered_job(again)));

  auto busy = f.start(c);
  EXPECT_EQ(busy.status, 429);
  EXPECT_EQ(busy.headers.get("retry-after"), "30");
  EXPECT_EQ(busy.body,
            R"({"api_version":"1","error":{"code":"rate_limited","message":"Cleanup is busy; retry from the saved )"
            R"(transcript.","retryable":true}})");
  // A busy refusal leaves the job untouched; had it been marked pending first, it would wait on a
  // run that was never started.
  EXPECT_TRUE(in_state<cleanup_result::Off>(f.stored(c)));

  hold.release();
  f.service->wait_idle();
  EXPECT_EQ(f.provider->calls().size(), 2u);
  EXPECT_TRUE(in_state<cleanup_result::Succeeded>(f.stored(a)));
  // The slots are free again and the hold stays open, so the job refused before is now accepted.
  EXPECT_EQ(f.start(c).status, 202);
}

TEST(CleanupRoutes, ConfiguredConcurrencyIsTheLimit) {
  Hold hold;  // outlives the fixture, whose service joins the requests still waiting on it
  Fixture f(Fixture::Variables{{"QUILLO_DEVICE_WORK_CONCURRENCY", "1"}});
  f.provider->set_handler([&](const TextProviderFake::Call& call, std::stop_token stop) -> TextProviderFake::Answer {
    hold.wait(stop);
    return call.spans;
  });
  auto a = saved_job("first one"), b = saved_job("second one");
  f.jobs->put(a);
  f.jobs->put(b);
  EXPECT_EQ(f.start(a).status, 202);
  EXPECT_EQ(f.start(b).status, 429);
  hold.release();
  f.service->wait_idle();

  // The service is idle here, so the refusal can only come from the value: 400 for a bad setting,
  // not 429 for a busy service.
  f.env["QUILLO_DEVICE_WORK_CONCURRENCY"] = "0";
  auto refused = f.start(b);
  EXPECT_EQ(refused.status, 400);
  EXPECT_NE(refused.body.find("QUILLO_DEVICE_WORK_CONCURRENCY"), std::string::npos) << refused.body;
}

TEST(CleanupRoutes, ARunPastFortyFiveSecondsFailsWithProviderTimeout) {
  Fixture f;
  // Written on the request's thread and read on the test's, hence atomic.
  std::atomic<bool> stopped{false};
  f.provider->set_handler([&](const TextProviderFake::Call&, std::stop_token stop) -> TextProviderFake::Answer {
    // Nobody opens this hold, so the request ends only when the service stops it. The text it then
    // returns comes after the limit and must not be stored.
    Hold never;
    never.wait(stop);
    stopped = true;
    return std::vector<std::string>{"Too late."};
  });
  auto job = saved_job("too late");
  f.jobs->put(job);
  EXPECT_EQ(f.start(job).status, 202);

  // The run has to be waiting on the fake clock before time moves; otherwise its 45 s could be
  // counted from the later time and the steps below would miss the limit.
  ASSERT_TRUE(f.clock->wait_for_waiters(1));
  // Tests the limit from both sides: at 44,999 ms the job is still pending, and the last
  // millisecond brings it to 45,000 ms and the failure.
  f.clock->advance(kCleanupTimeout - std::chrono::milliseconds(1));
  ASSERT_TRUE(f.clock->wait_for_waiters(1));
  EXPECT_TRUE(in_state<cleanup_result::Pending>(f.stored(job)));
  f.clock->advance(std::chrono::milliseconds(1));

  ASSERT_TRUE(f.jobs->wait_for(job.id, in_state<cleanup_result::Failed>));
  f.service->wait_idle();
  // Shows that the timeout stopped the model request itself and did not just abandon it.
  EXPECT_TRUE(stopped);
  auto done = f.stored(job);
  EXPECT_EQ(std::get<cleanup_result::Failed>(cleanup_of(done)).error,
            transcription::failure(ErrorCode::provider_timeout,
                                   "Cleanup timed out. The original transcript is available; retry cleanup when ready.",
                                   transcription::Retry::yes));
  EXPECT_EQ(result_of(done).transcript.raw_text, "too late");
}

TEST(CleanupRoutes, RunFailuresAreStoredInTheJob) {
  struct Case {
    const char* name;
    TextProviderFake::Handler handler;
    ErrorCode code;
    std::string message;
  };
  // Every handler gets the one span "call me at 5". The second returns no span for it, the third
  // turns the 5 into a 6, and the last throws on the request's thread, which must end as a stored
  // failure and not end the process.
  const std::vector<Case> cases = {
      {"model error",
       [](auto&, auto) -> TextProviderFake::Answer {
         return std::unexpected(cleanup::failure(ErrorCode::authentication_failed, "Key refused.", transcription::Retry::no));
       },
       ErrorCode::authentication_failed, "Key refused."},
      {"missing span", [](auto&, auto) -> TextProviderFake::Answer { return std::vector<std::string>{}; },
       ErrorCode::invalid_provider_response,
       "Cleanup omitted or added text spans. The original transcript is available."},
      {"changed words",
       [](auto&, auto) -> TextProviderFake::Answer { return std::vector<std::string>{"Call me at 6."}; },
       ErrorCode::invalid_provider_response,
       "Cleanup changed protected content or could not be validated. Its output was rejected; the original text is "
       "available."},
      {"request threw", [](auto&, auto) -> TextProviderFake::Answer { throw std::runtime_error("boom"); },
       ErrorCode::provider_failed, "Cleanup worker stopped. The original transcript is available; retry cleanup."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the log lines these failures cause. Declared before the fixture, so it is still in
    // place while the service's threads are joined.
    base::log::ScopedSink quiet([](base::log::Level, std::string_view) {});
    Fixture f;
    f.provider->set_handler(c.handler);
    auto job = saved_job("call me at 5");
    f.jobs->put(job);
    EXPECT_EQ(f.start(job).status, 202);
    ASSERT_TRUE(f.jobs->wait_for(job.id, in_state<cleanup_result::Failed>));
    // Kept in a variable because `error` refers into it.
    const auto done = f.stored(job);
    const auto& error = std::get<cleanup_result::Failed>(cleanup_of(done)).error;
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(error.message, c.message);
    EXPECT_EQ(result_of(done).transcript.raw_text, "call me at 5");
  }
}

TEST(CleanupRoutes, RefusalsAreAnsweredWithTheirErrors) {
  Fixture f;
  auto saved = saved_job("hello");
  auto queued = saved_job("hello");
  queued.status = job_status::Queued{};
  auto failed = saved_job("hello");
  failed.status = job_status::Failed{interrupted_error()};
  f.jobs->put(saved);
  f.jobs->put(queued);
  f.jobs->put(failed);
  // A well-formed id that no job was stored under, which separates "not found" from "not a UUID".
  const std::string missing = base::Uuid::v4().to_string();
  struct Case {
    std::string path;
    std::string body;
    int status;
    std::string message;
  };
  // The first case is wrong twice, in its id and in its body, and expects the id's message, which
  // fixes the order of the checks. The second sends the selection without its envelope.
  const std::vector<Case> cases = {
      {"/api/v1/jobs/not-a-uuid/cleanup", "{", 400, "Job ID must be a UUID."},
      {"/api/v1/jobs/" + saved.id.to_string() + "/cleanup", R"({"provider":"openai","model":"x"})", 400,
       "Expected a version-one cleanup model selection."},
      {"/api/v1/jobs/" + saved.id.to_string() + "/cleanup",
       R"({"api_version":"1","data":{"provider":"openai","model":"not-a-model"}})", 422,
       "Choose a supported text-processing model."},
      {"/api/v1/jobs/" + missing + "/cleanup", kModelBody, 404, "Transcription job was not found."},
      {"/api/v1/jobs/" + queued.id.to_string() + "/cleanup", kModelBody, 400,
       "Cleanup requires a successfully saved original transcript."},
      {"/api/v1/jobs/" + failed.id.to_string() + "/cleanup", kModelBody, 400,
       "Cleanup requires a successfully saved original transcript."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " " + c.body);
    auto answer = f.send("POST", c.path, c.body);
    EXPECT_EQ(answer.status, c.status);
    // Compares the whole message field with its quotes, so a longer message that merely contains
    // the expected one doesn't pass.
    EXPECT_NE(answer.body.find("\"message\":\"" + c.message + "\""), std::string::npos) << answer.body;
  }
  // None of the refusals reached the model, and the saved job was not marked pending on the way to
  // one.
  EXPECT_TRUE(f.provider->calls().empty());
  EXPECT_TRUE(in_state<cleanup_result::Off>(f.stored(saved)));
}

TEST(CleanupRoutes, ProcessedShowsTheTranscriptAfterTheDictionary) {
  Fixture f;
  transcription::Vocabulary vocabulary;
  // Spoken form first, then its replacement: "we use pellwick daily" becomes "we use Pellwick
  // daily" in the answer, with no cleanup run.
  vocabulary.corrections.push_back({"pellwick", "Pellwick"});
  auto saved = saved_job("we use pellwick daily", vocabulary);
  auto transcribing = saved_job("x");
  transcribing.status = job_status::Transcribing{};
  f.jobs->put(saved);
  f.jobs->put(transcribing);

  auto answer = f.send("GET", "/api/v1/jobs/" + saved.id.to_string() + "/processed");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, R"({"api_version":"1","data":{"text":"we use Pellwick daily"}})");

  auto refused = f.send("GET", "/api/v1/jobs/" + transcribing.id.to_string() + "/processed");
  EXPECT_EQ(refused.status, 400);
  EXPECT_NE(refused.body.find("Vocabulary processing requires a saved original transcript."), std::string::npos);
  EXPECT_EQ(f.send("GET", "/api/v1/jobs/nope/processed").status, 400);
}

TEST(CleanupRoutes, ProvidersListsTheModelsWithoutTheService) {
  Fixture f;
  // The last field is empty and is left out of the expected JSON rather than written as null.
  f.models->choices.push_back({kModel, true, transcription::ExecutionLocation::cloud, std::nullopt});
  auto resolved = 0;
  // Built by hand, since the fixture's `send` would open the service. Its resolver counts its
  // calls and fails, so a 200 with a count of 0 proves that the route doesn't ask for the service.
  http::Router router = cleanup::router(
      [&]() -> transcription::Result<std::shared_ptr<CleanupService>> {
        ++resolved;
        return std::unexpected(interrupted_error());
      },
      f.models);
  http::Request r;
  r.method = "GET";
  r.path = "/api/v1/cleanup/providers";
  auto answer = router.handle(r);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body,
            R"({"api_version":"1","data":[{"selection":{"provider":"openai","model":"gpt-5.4-mini"},)"
            R"("configured":true,"execution_location":"cloud"}]})");
  EXPECT_EQ(resolved, 0);
}

// An outcome that cannot be stored leaves the job pending in this process (a new start is
// accepted); the next opening of the service turns it into an interrupted failure.
TEST(CleanupService, PendingLeftByAFailedStoreOrARestartFailsAsInterruptedAtOpening) {
  Fixture f;
  std::vector<std::string> logged;
  std::mutex log_mutex;
  base::log::ScopedSink sink([&](base::log::Level level, std::string_view line) {
    // Lines can arrive from the run's thread while the test reads the list.
    std::lock_guard g(log_mutex);
    if (level == base::log::Level::error) logged.emplace_back(line);
  });
  f.provider->set_handler([&](const TextProviderFake::Call& call, std::stop_token) -> TextProviderFake::Answer {
    // Set from inside the model request, when the pending state is already stored. Set before the
    // start, the first failure would hit that write instead of the outcome's.
    f.jobs->fail_next_writes(kPersistAttempts);
    return call.spans;
  });
  auto job = saved_job("kept pending");
  f.jobs->put(job);
  EXPECT_EQ(f.start(job).status, 202);
  // Three attempts have two sleeps between them. The first pass waits for 2 writes (pending and
  // one failed attempt), the second for 3; each then moves the clock by the one second the run
  // sleeps.
  for (int failed = 1; failed < kPersistAttempts; ++failed) {
    // The pending state and `failed` attempts were written; the run now sleeps before the next.
    ASSERT_TRUE(f.jobs->wait_for_writes(1 + failed));
    ASSERT_TRUE(f.clock->wait_for_waiters(1));
    f.clock->advance(std::chrono::seconds(1));
  }
  f.service->wait_idle();
  // Failed attempts count as writes too: 1 for pending and 3 for the outcome make 4.
  EXPECT_EQ(f.jobs->writes(), 1 + kPersistAttempts);
  EXPECT_TRUE(in_state<cleanup_result::Pending>(f.stored(job)));
  {
    std::lock_guard g(log_mutex);
    EXPECT_EQ(logged, std::vector<std::string>{
                          "Cleanup result persistence failed; original transcript retained and explicit retry "
                          "available"});
  }

  // A second job as a crashed process leaves it, and one whose cleanup had finished.
  auto crashed = saved_job("crashed");
  // Put into the store after the service was opened, so nothing repairs it until the next opening.
  std::get<job_status::Succeeded>(crashed.status).result.cleanup = cleanup_result::Pending{};
  auto finished = saved_job("finished");
  std::get<job_status::Succeeded>(finished.status).result.cleanup = cleanup_result::Succeeded{"Finished.", kModel};
  f.jobs->put(crashed);
  f.jobs->put(finished);

  // The first service still exists but is idle, so the second opening finds no run of its own jobs
  // in progress.
  auto reopened = f.open();
  for (const auto& pending : {job, crashed}) {
    auto now = f.stored(pending);
    // Has to stop the test on failure, because the `std::get` below would throw for any other
    // state.
    ASSERT_TRUE(in_state<cleanup_result::Failed>(now));
    EXPECT_EQ(std::get<cleanup_result::Failed>(cleanup_of(now)).error, interrupted_error());
    EXPECT_EQ(result_of(now).transcript, result_of(pending).transcript);
  }
  // Compares the whole job: opening must leave a cleanup that has already ended exactly as it was.
  EXPECT_EQ(f.stored(finished), finished);
}

}  // namespace
}  // namespace cleanup
