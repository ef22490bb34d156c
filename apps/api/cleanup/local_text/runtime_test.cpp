// Whole worker runs against the stand-in `llama-server`, started through the worker host as
// packaged: processor choice and fallback, the readiness protocol, the answer checks, and that no
// worker process and no key file survive a run, however it ends.
#include "apps/api/cleanup/local_text/runtime.h"

#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "apps/api/cleanup/local_text/store.h"
#include "apps/api/cleanup/local_text/testing/local_text_fixture.h"
#include "base/clock_fake.h"
#include "base/json/document.h"

namespace cleanup::local_text {
namespace {

using local_stt::managed::execution::ExecutionBackend;
using testing::LocalTextFixture;
using transcription::ErrorCode;

// The id whose weights are installed and which the tests ask for; the store refuses an id that its
// catalog does not list.
constexpr const char* kQwen = "qwen3-4b-instruct-2507-q4";

// Short waits keep real runs fast. The 30 second load limit is tied to the timeout test, which
// moves its fake clock by 31 seconds, so the two have to change together.
runtime::Timing quick() {
  runtime::Timing timing;
  timing.load_timeout = std::chrono::seconds(30);
  timing.poll_interval = std::chrono::milliseconds(20);
  timing.processor_grace = std::chrono::milliseconds(300);
  return timing;
}

struct Installed {
  LocalTextFixture fixture;
  std::shared_ptr<TextStore> store;

  Installed(std::optional<std::string> cpu_conf, std::optional<std::string> gpu_conf,
            std::optional<ExecutionBackend> preference = std::nullopt,
            std::shared_ptr<base::Clock> clock = base::system_clock()) {
    fixture.install_weights(kQwen);
    if (cpu_conf) fixture.install_worker(false, *cpu_conf);
    if (gpu_conf) fixture.install_worker(true, *gpu_conf);
    TextStore::Options options;
    options.timing = quick();
    options.clock = std::move(clock);
    auto opened = TextStore::open(fixture.layout(), options);
    // Thrown because the fatal test assertions return from the function, which a constructor does
    // not allow.
    if (!opened) throw std::runtime_error(opened.error().message);
    store = *opened;
    // Without a preference the store stays on automatic, which is what the fallback tests rely on.
    if (preference && !store->save_preference(*preference)) throw std::runtime_error("preference not saved");
  }

  // What the worker of that folder was asked, or "" when it never got a completion request.
  std::string requests(bool gpu) const {
    auto log = fixture.worker_dir(gpu) / "requests.log";
    return LocalTextFixture::exists(log) ? LocalTextFixture::read(log) : "";
  }

  // Called once generate has returned and while the fixture still exists, since processes are
  // recognised by the fixture's unique folder.
  void expect_nothing_left() const {
    // The run reaps the worker host; the stand-in under it was killed with the host's group.
    EXPECT_THAT(base::testing::processes_left(fixture.dir().path().string()), ::testing::IsEmpty());
    EXPECT_THAT(fixture.key_files(), ::testing::IsEmpty());
  }
};

std::string answer_text(const std::string& user) { return R"({"text":)" + base::json::Value(user).dump() + "}"; }

TEST(LocalTextWorker, CpuSelectedWhenNoGpuRuntimeExists) {
  Installed installed("", std::nullopt);
  auto text = installed.store->generate(kQwen, "Rewrite politely.", "fix this please");
  ASSERT_TRUE(text.has_value()) << text.error().message;
  EXPECT_EQ(*text, answer_text("fix this please"));
  // The last field is true when a GPU was wanted but the CPU answered. Automatic with no GPU
  // folder counts as that.
  EXPECT_EQ(installed.store->last_execution(), (Execution{kQwen, "cpu", true}));
  installed.expect_nothing_left();

  // The one request: the token from the key file as bearer, the alias, the schema, both messages.
  const auto log = installed.requests(false);
  // The log's first line is the authorization header value; everything after it must parse as one
  // JSON document.
  const auto newline = log.find('\n');
  ASSERT_NE(newline, std::string::npos);
  // Only the token's shape can be compared, because the key file is already gone by now.
  EXPECT_THAT(log.substr(0, newline), ::testing::MatchesRegex("Bearer [0-9a-f-]{36}"));
  auto body = base::json::parse_value(log.substr(newline + 1));
  ASSERT_TRUE(body.has_value());
  // The model is addressed by a generated alias and not by its catalog id.
  EXPECT_THAT((*body)["model"].get<std::string>(), ::testing::MatchesRegex("quillo-[0-9a-f-]{36}"));
  EXPECT_EQ((*body)["temperature"], 0);
  EXPECT_EQ((*body)["max_tokens"], 4096);
  EXPECT_EQ((*body)["response_format"], (base::json::Value{{"type", "json_object"}}));
  // The user text is plain prose, so output_schema chose the text form.
  EXPECT_EQ((*body)["json_schema"]["required"], base::json::Value::array({"text"}));
  EXPECT_EQ((*body)["messages"][0], (base::json::Value{{"role", "system"}, {"content", "Rewrite politely."}}));
  EXPECT_EQ((*body)["messages"][1], (base::json::Value{{"role", "user"}, {"content", "fix this please"}}));
}

// Both workers are installed and working, so the empty CPU log shows that a GPU success ends the
// request there.
TEST(LocalTextWorker, GpuAnswersWhenItOffloads) {
  Installed installed("", "");
  auto text = installed.store->generate(kQwen, "s", "u");
  ASSERT_TRUE(text.has_value()) << text.error().message;
  EXPECT_EQ(installed.store->last_execution(), (Execution{kQwen, "metal", false}));
  EXPECT_EQ(installed.requests(false), "");
  installed.expect_nothing_left();
}

TEST(LocalTextWorker, CpuPreferenceNeverStartsTheGpuWorker) {
  Installed installed("", "", ExecutionBackend::cpu);
  auto text = installed.store->generate(kQwen, "s", "u");
  ASSERT_TRUE(text.has_value()) << text.error().message;
  // The same processor as after a fallback, but the flag is false because the CPU was asked for.
  EXPECT_EQ(installed.store->last_execution(), (Execution{kQwen, "cpu", false}));
  EXPECT_EQ(installed.requests(true), "");
}

// The GPU worker starts but never reports layers on the GPU. The run must fail before it sends the
// request, hence the empty GPU log, and with a code that generate retries on the CPU.
TEST(LocalTextWorker, GpuWithoutOffloadLineFallsBackToCpuUnderAutomatic) {
  Installed installed("", "offload=none\n");
  auto text = installed.store->generate(kQwen, "s", "u");
  ASSERT_TRUE(text.has_value()) << text.error().message;
  EXPECT_EQ(installed.store->last_execution(), (Execution{kQwen, "cpu", true}));
  EXPECT_EQ(installed.requests(true), "");
  installed.expect_nothing_left();
}

// A 413 becomes unsupported_capability, which is not one of the two codes that lead to a CPU
// attempt, so the caller gets the GPU's own error even under automatic.
TEST(LocalTextWorker, GpuRefusalIsAnsweredWithoutCpuAttempt) {
  Installed installed("", "answer_status=413\n");
  auto text = installed.store->generate(kQwen, "s", "u");
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().code, ErrorCode::unsupported_capability);
  EXPECT_THAT(text.error().message, ::testing::StartsWith("Local text request failed."));
  EXPECT_EQ(installed.requests(false), "");
  // Only a successful run is recorded, and this store has had none.
  EXPECT_FALSE(installed.store->last_execution().has_value());
}

// One CPU worker per case; each answer or behaviour and what the caller gets.
TEST(LocalTextWorker, AnswersAndFailuresOfOneRun) {
  using ::testing::Matcher;
  // A row with `text` set expects success, and its code and message are never read; a row without
  // it expects exactly that code and message.
  struct Case {
    const char* name;
    std::string conf;
    std::optional<Matcher<std::string>> text;  // the answer, or the failure below
    ErrorCode code;
    const char* message;
  };
  // The two sizes bracket the limit: kMaxAnswerBytes itself is accepted, one byte more is refused.
  const std::string at_cap = "answer_bytes=" + std::to_string(runtime::kMaxAnswerBytes) + "\n";
  const std::string over_cap = "answer_bytes=" + std::to_string(runtime::kMaxAnswerBytes + 1) + "\n";
  const char* invalid_output =
      "The local text model returned incomplete or invalid output. The original transcript is retained.";
  // Empty content is passed on as an empty string and is no failure. On a CPU run, 5 offloaded
  // layers mean the wrong processor was used, while a reported 0 is fine.
  const Case cases[] = {
      {"answer of exactly the cap", at_cap, ::testing::StartsWith(R"({"text":"u")"), {}, ""},
      {"answer one byte over the cap", over_cap, std::nullopt, ErrorCode::invalid_provider_response, invalid_output},
      {"empty content", R"(answer_body={"choices":[{"finish_reason":"stop","message":{"content":""}}]})",
       ::testing::IsEmpty(), {}, ""},
      {"two choices",
       R"(answer_body={"choices":[{"finish_reason":"stop","message":{"content":"a"}},{"finish_reason":"stop","message":{"content":"b"}}]})",
       std::nullopt, ErrorCode::invalid_provider_response, invalid_output},
      {"cut short", R"(answer_body={"choices":[{"finish_reason":"length","message":{"content":"a"}}]})", std::nullopt,
       ErrorCode::invalid_provider_response, invalid_output},
      {"not JSON", "answer_body=<html>", std::nullopt, ErrorCode::invalid_provider_response, invalid_output},
      {"server error", "answer_status=500\n", std::nullopt, ErrorCode::provider_failed,
       "Local text request failed. The model's combined context is 8192 tokens; shorten the processing input or "
       "select another text model."},
      {"cpu worker that offloads", "offload=5\n", std::nullopt, ErrorCode::provider_unavailable,
       "The local text runtime did not use the requested processor."},
      {"cpu worker that reports no offload", "offload=0\n", ::testing::StartsWith(R"({"text":)"), {}, ""},
      {"worker dies while loading", "die_while_loading=1\n", std::nullopt, ErrorCode::provider_unavailable,
       "Local text worker exited during model loading."},
  };
  for (const auto& c : cases) {
    // A failed ASSERT leaves the whole test and skips the remaining rows; the trace tells which
    // row it was.
    SCOPED_TRACE(c.name);
    // Fresh folders for each row, so a process or key file found at the end can only come from
    // this row.
    Installed installed(c.conf, std::nullopt, ExecutionBackend::cpu);
    auto text = installed.store->generate(kQwen, "s", "u");
    if (c.text) {
      ASSERT_TRUE(text.has_value()) << text.error().message;
      EXPECT_THAT(*text, *c.text);
    } else {
      ASSERT_FALSE(text.has_value());
      EXPECT_EQ(text.error().code, c.code);
      EXPECT_EQ(text.error().message, c.message);
      // Each failing row here is one the user may try again, the wrong processor and the dead
      // worker included.
      EXPECT_TRUE(text.error().retryable);
    }
    installed.expect_nothing_left();
  }
}

// Runs the load limit out on a fake clock, so 30 seconds pass without waiting for them.
TEST(LocalTextWorker, NeverReadyWorkerTimesOut) {
  auto clock = std::make_shared<base::FakeClock>();
  Installed installed("never_ready=1\n", std::nullopt, ExecutionBackend::cpu, clock);
  // Written by the request thread and read only after the join, so it needs no lock. It is
  // declared before the thread because the thread must not outlive it.
  std::optional<transcription::Result<std::string>> result;
  std::jthread request([&] { result = installed.store->generate(kQwen, "s", "u"); });
  // The readiness loop sleeps between probes on the fake clock; then the deadline passes.
  ASSERT_TRUE(clock->wait_for_waiters(1));
  // Past the 30 seconds of quick(). Moving the clock before the loop sleeps could put the deadline
  // after the jump, and then nothing would move the clock again.
  clock->advance(std::chrono::seconds(31));
  request.join();
  ASSERT_TRUE(result.has_value());
  ASSERT_FALSE(result->has_value());
  EXPECT_EQ(result->error().message, "Local text model loading timed out.");
  EXPECT_EQ(result->error().code, ErrorCode::provider_unavailable);
  installed.expect_nothing_left();
}

// The same stuck worker, but the caller's stop ends the run and not the deadline.
TEST(LocalTextWorker, CallerGivingUpWhileTheModelLoadsLeavesNothingBehind) {
  auto clock = std::make_shared<base::FakeClock>();
  Installed installed("never_ready=1\n", std::nullopt, ExecutionBackend::cpu, clock);
  std::optional<transcription::Result<std::string>> result;
  // The token is the thread's own, so request_stop below reaches generate through it.
  std::jthread request([&](std::stop_token stop) { result = installed.store->generate(kQwen, "s", "u", stop); });
  ASSERT_TRUE(clock->wait_for_waiters(1));
  // The worker runs (found by its unique folder; the host may not have started the stand-in yet)
  // and its key file exists.
  EXPECT_THAT(installed.fixture.processes(), ::testing::Not(::testing::IsEmpty()));
  // Seeing the key file now gives the later check for no key files its meaning.
  EXPECT_THAT(installed.fixture.key_files(), ::testing::SizeIs(1));

  // The fake clock is not moved, so the stop alone has to wake the sleeping readiness loop.
  request.request_stop();
  request.join();
  ASSERT_TRUE(result.has_value() && !result->has_value());
  // The code tells a caller's stop apart from a load timeout, which gives provider_unavailable.
  EXPECT_EQ(result->error().code, ErrorCode::interrupted);
  installed.expect_nothing_left();
}

// A process outside the worker's group holds the port, so the run has to end at the ownership
// check, before any request carries the token or the user text.
TEST(LocalTextWorker, PortTakenByAnotherProcessGetsNeitherTokenNorText) {
  Installed installed("impostor=1\n", std::nullopt, ExecutionBackend::cpu);
  auto text = installed.store->generate(kQwen, "s", "secret words");
  // The impostor is stopped before the assertions below, because a failing ASSERT would return and
  // leave it running.
  const auto folder = installed.fixture.worker_dir(false);
  // The impostor left the worker's group, so it outlives the run: stop it here.
  if (LocalTextFixture::exists(folder / "impostor.pid"))
    ::kill(std::stoi(LocalTextFixture::read(folder / "impostor.pid")), SIGKILL);
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().message, "Could not establish local text-worker ownership.");
  // The impostor's log would exist had something been sent to it.
  EXPECT_FALSE(LocalTextFixture::exists(folder / "impostor.log"));
  // The key file goes away on this path too, although the run never got as far as a request.
  EXPECT_THAT(installed.fixture.key_files(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace cleanup::local_text
