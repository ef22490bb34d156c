// Real starts of the stand-in speech worker under the real worker host, driven by the runtime's own
// reconcile loop.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "apps/api/helper_security/command.h"
#include "apps/api/local_stt/managed/runtime.h"
#include "apps/api/local_stt/process/process.h"
#include "apps/api/local_stt/testing/speech_worker_fixture.h"
#include "base/log/log.h"
#include "base/testing/temp_dir.h"

namespace local_stt::managed {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::SpeechRuntimeFolder;

bool is_ready(const WorkerState& s) { return std::holds_alternative<worker::Ready>(s); }
bool is_idle(const WorkerState& s) { return std::holds_alternative<worker::Idle>(s); }
// Failed for good: the first start and two restarts all failed.
bool gave_up(const WorkerState& s) {
  auto* f = std::get_if<worker::Failed>(&s);
  return f != nullptr && f->restarts >= 3;
}

std::string read_text(const fs::path& path) { return testing::read_proc_file(path); }

struct StandinRuntime {
  base::testing::TempDir dir;
  SpeechRuntimeFolder folder{dir.path()};
  std::vector<std::string> log_lines;
  std::mutex log_mutex;
  base::log::ScopedSink sink{[this](base::log::Level, std::string_view line) {
    std::lock_guard lock(log_mutex);
    log_lines.emplace_back(line);
  }};
  std::shared_ptr<ManagedRuntime> runtime;

  explicit StandinRuntime(bool with_gpu, std::vector<std::string> cpu_switches = {},
                          std::vector<std::string> gpu_switches = {}, std::chrono::seconds timeout = 20s) {
    folder.prepare(SPEECH_WORKER_STANDIN_PATH, WORKER_HOST_PATH, with_gpu);
    SpeechRuntimeFolder::behave(folder.cpu_dir(), cpu_switches);
    if (with_gpu) SpeechRuntimeFolder::behave(folder.gpu_dir(), gpu_switches);
    ManagedRuntime::Options options;
    options.reconcile_loop = true;
    options.clock = base::system_clock();  // a real speech worker starts on real time
    auto opened = ManagedRuntime::open_with_catalog(folder.layout(timeout), folder.catalog(), options);
    EXPECT_TRUE(opened.has_value());
    runtime = std::move(*opened);
    EXPECT_TRUE(SpeechRuntimeFolder::install_weights(*runtime, dir.path()));
  }

  // Waits for a published state that satisfies `done`, at most `limit`.
  WorkerState wait_for(const std::function<bool(const WorkerState&)>& done, std::chrono::seconds limit = 60s) {
    auto state = testing::wait_for_worker(*runtime, done, base::system_clock()->now() + limit);
    if (!done(state)) ADD_FAILURE() << "gave up waiting; last state " << base::json::to_text(state);
    return state;
  }
  transcription::Result<void> select(const std::optional<std::string>& model) {
    return testing::select_when_free(*runtime, model);
  }

  // Live processes started from this test's folder (the host and the stand-in).
  std::vector<pid_t> processes() const { return testing::processes_mentioning(dir.path().string()); }
  // What is left of the worker once a stop has had its moment to take effect.
  std::vector<pid_t> processes_left() const { return base::testing::processes_left(dir.path().string()); }
};

TEST(SpeechWorker, StartsUnderTheHostAndAnswersWithItsSecretsOnly) {
  StandinRuntime t(false);
  ASSERT_TRUE(t.select(testing::kModel).has_value());
  auto state = t.wait_for(is_ready);
  const auto ready = std::get<worker::Ready>(state);
  EXPECT_EQ(ready.model, testing::kModel);
  EXPECT_EQ(ready.device, "CPU");
  EXPECT_EQ(ready.backend, "cpu");
  EXPECT_EQ(ready.restarts, 0u);
  EXPECT_EQ(base::json::to_text(state).find("pid"), std::string::npos);

  auto loaded = t.runtime->loaded();
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->port, ready.port);
  EXPECT_EQ(loaded->weights_path, t.folder.layout().models_dir / testing::kWeights);

  // The published process is the host, running the stand-in from the CPU build.
  const auto cmdline = read_text("/proc/" + std::to_string(ready.pid) + "/cmdline");
  EXPECT_NE(cmdline.find("quillo-worker-host"), std::string::npos);
  EXPECT_NE(cmdline.find((t.folder.cpu_dir() / "whisper-server").string()), std::string::npos);

  // The worker takes the token and answers with the instance; the secrets are on no command line.
  auto client = base::http::Client::create().value();
  auth::WorkerAuth secrets{loaded->token, loaded->instance};
  base::http::Request health;
  health.url = "http://127.0.0.1:" + std::to_string(loaded->port) + "/health";
  auto answer = secrets.send(*client, health);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(client->send(health).value().status, 401);
  const auto processes = t.processes();
  EXPECT_EQ(processes.size(), 2u);
  for (pid_t pid : processes) {
    const auto args = read_text("/proc/" + std::to_string(pid) + "/cmdline");
    EXPECT_EQ(args.find(loaded->token), std::string::npos);
    EXPECT_EQ(args.find(loaded->instance), std::string::npos);
  }
  // In the order the worker wrote them: the model load comes first.
  EXPECT_EQ(t.runtime->log(), (std::vector<std::string>{"expected_model_observed", "cpu_backend_observed"}));

  // Deselecting stops it: idle, and no process of it is left.
  ASSERT_TRUE(t.select(std::nullopt).has_value());
  t.wait_for(is_idle);
  ASSERT_TRUE(t.runtime->wait_stopped().has_value());
  EXPECT_EQ(t.processes_left(), std::vector<pid_t>{});
  EXPECT_FALSE(t.runtime->loaded().has_value());
}

TEST(SpeechWorker, NemoSpeechServesItsModelOnTheCpu) {
  StandinRuntime t(false);
  t.folder.install_nemo(SPEECH_WORKER_STANDIN_PATH, WORKER_HOST_PATH);
  ASSERT_TRUE(SpeechRuntimeFolder::install_weights(*t.runtime, t.dir.path(), testing::kNemoModel));
  ASSERT_TRUE(t.select(testing::kNemoModel).has_value());
  auto ready = std::get<worker::Ready>(t.wait_for(is_ready));
  EXPECT_EQ(ready.model, testing::kNemoModel);
  EXPECT_EQ(ready.device, "CPU");
  const auto cmdline = read_text("/proc/" + std::to_string(ready.pid) + "/cmdline");
  EXPECT_NE(cmdline.find((t.folder.nemo_cpu_dir() / "nemo-speech").string()), std::string::npos);
  EXPECT_EQ(t.runtime->log(), (std::vector<std::string>{"cpu_backend_observed", "expected_model_observed"}));
}

// Each behaviour fails every start with its code; after three starts the worker stays failed.
TEST(SpeechWorker, FailingWorkersAreRecordedWithTheirCodeAndGivenUpAfterThreeStarts) {
  struct Case {
    std::vector<std::string> switches;
    std::string_view code;
  } cases[] = {
      {{"never_listen"}, "worker_start_timeout"},
      {{"never_ready"}, "worker_start_timeout"},
      {{"ready_with_503"}, "worker_start_timeout"},
      {{"no_instance_header"}, "worker_identity_mismatch"},
      {{"wrong_backend"}, "cpu_backend_not_used"},
      {{"wrong_model"}, "loaded_model_mismatch"},
      {{"exit_at_start"}, "worker_exited_during_startup"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.code) + " from " + c.switches.front());
    StandinRuntime t(false, c.switches, {}, 2s);
    ASSERT_TRUE(t.select(testing::kModel).has_value());
    auto state = t.wait_for(gave_up);
    EXPECT_EQ(std::get<worker::Failed>(state).error, c.code);
    EXPECT_EQ(std::get<worker::Failed>(state).restarts, 3u);
    EXPECT_FALSE(t.runtime->loaded().has_value());
    ASSERT_TRUE(t.runtime->wait_stopped().has_value());
    EXPECT_EQ(t.processes_left(), std::vector<pid_t>{});
  }
}

TEST(SpeechWorker, RetryStartsAFailedModelAgain) {
  StandinRuntime t(false, {"exit_at_start"});
  ASSERT_TRUE(t.select(testing::kModel).has_value());
  t.wait_for(gave_up);
  SpeechRuntimeFolder::behave(t.folder.cpu_dir(), {});
  ASSERT_TRUE(testing::when_free([&] { return t.runtime->retry(testing::kModel); }).has_value());
  EXPECT_EQ(std::get<worker::Ready>(t.wait_for(is_ready)).restarts, 0u);
}

// The automatic backend gives the GPU up for the selection and runs the model on the CPU.
TEST(SpeechWorker, AFailedGpuStartFallsBackToTheCpu) {
  struct Case {
    std::string gpu_switch;
    std::string_view reason;
  } cases[] = {{"exit_at_start", "worker_exited_during_startup"},
               {"no_gpu_found", "gpu_unavailable"},
               {"wrong_backend", "gpu_backend_not_used"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gpu_switch);
    StandinRuntime t(true, {}, {c.gpu_switch});
    ASSERT_TRUE(t.select(testing::kModel).has_value());
    auto ready = std::get<worker::Ready>(t.wait_for(is_ready));
    EXPECT_EQ(ready.device, "CPU");
    EXPECT_EQ(t.runtime->execution().fallback_reason, std::string(c.reason));
  }
  // Without a failure the GPU build serves.
  StandinRuntime t(true);
  ASSERT_TRUE(t.select(testing::kModel).has_value());
  auto ready = std::get<worker::Ready>(t.wait_for(is_ready));
  EXPECT_EQ(ready.device, "metal GPU");
  EXPECT_EQ(ready.backend, "metal");
  // An inference failure on the GPU moves the model to the CPU as well.
  t.runtime->inference_failed();
  EXPECT_EQ(std::get<worker::Ready>(t.wait_for([](const WorkerState& s) {
              return is_ready(s) && std::get<worker::Ready>(s).backend == "cpu";
            })).device,
            "CPU");
  EXPECT_EQ(t.runtime->execution().fallback_reason, std::string("gpu_inference_failed"));
}

// The host is killed outright, so nothing of it kills its child: the runtime sees the end, kills
// what is left of the group (its leader still unreaped) and starts the model again.
TEST(SpeechWorker, AKilledWorkerIsSeenCleanedUpAndRestarted) {
  StandinRuntime t(false);
  ASSERT_TRUE(t.select(testing::kModel).has_value());
  const auto first = std::get<worker::Ready>(t.wait_for(is_ready));
  auto before = t.processes();
  ASSERT_EQ(before.size(), 2u);
  ASSERT_EQ(::kill(static_cast<pid_t>(first.pid), SIGKILL), 0);
  const auto second = std::get<worker::Ready>(t.wait_for([&](const WorkerState& s) {
    return is_ready(s) && std::get<worker::Ready>(s).pid != first.pid;
  }));
  EXPECT_EQ(second.restarts, 1u);
  // The first worker's stand-in may still be unwinding from its group's kill for a moment.
  auto after = base::testing::processes_settled(t.dir.path().string(), [&](const std::vector<pid_t>& found) {
    return std::ranges::none_of(before, [&](pid_t pid) { return std::ranges::count(found, pid) > 0; });
  });
  EXPECT_EQ(after.size(), 2u);
  for (pid_t pid : before) EXPECT_EQ(std::count(after.begin(), after.end(), pid), 0) << pid;
}

TEST(SpeechWorker, AWorkerThatEndsAfterBecomingReadyIsRestartedThenGivenUp) {
  StandinRuntime t(false, {"exit_after_ready"});
  ASSERT_TRUE(t.select(testing::kModel).has_value());
  auto state = t.wait_for(gave_up);
  // Either it ended while its checks ran or right after it was published.
  const auto& error = std::get<worker::Failed>(state).error;
  EXPECT_TRUE(error == "worker_exited" || error == "worker_exited_during_startup") << error;
}

// The worker writes both secrets to its standard error, and later fails its identity check.
TEST(SpeechWorker, TheSecretsNeverReachTheLog) {
  StandinRuntime t(false, {"echo_secrets"});
  ASSERT_TRUE(t.select(testing::kModel).has_value());
  t.wait_for(is_ready);
  auto loaded = t.runtime->loaded();
  ASSERT_TRUE(loaded.has_value());
  ASSERT_TRUE(t.select(std::nullopt).has_value());
  t.wait_for(is_idle);
  std::lock_guard lock(t.log_mutex);
  for (const auto& line : t.log_lines) {
    EXPECT_EQ(line.find(loaded->token), std::string::npos) << line;
    EXPECT_EQ(line.find(loaded->instance), std::string::npos) << line;
  }
  for (const auto& code : t.runtime->log()) {
    EXPECT_EQ(code.find(loaded->token), std::string::npos);
    EXPECT_EQ(code.find(loaded->instance), std::string::npos);
  }
}

TEST(SpeechWorker, MissingRuntimeOrWeightsArePublishedInsteadOfAStart) {
  StandinRuntime t(false);
  ASSERT_TRUE(t.select(testing::kModel).has_value());
  t.wait_for(is_ready);
  // The converter is gone: the next pass stops the worker and says why none can run.
  fs::remove(t.dir / "ffmpeg");
  t.runtime->changed().notify();
  auto state = t.wait_for([](const WorkerState& s) { return std::holds_alternative<worker::MissingRuntime>(s); });
  EXPECT_EQ(std::get<worker::MissingRuntime>(state).detail, "ffmpeg_missing");
}

// The application process is killed outright: the host notices its parent's end and kills the
// group, so no worker outlives the application.
TEST(SpeechWorker, KillingTheApplicationLeavesNoWorkerWithinASecond) {
  base::testing::TempDir dir;
  SpeechRuntimeFolder folder{dir.path()};
  folder.prepare(SPEECH_WORKER_STANDIN_PATH, WORKER_HOST_PATH, false);
  SpeechRuntimeFolder::behave(folder.cpu_dir(), {});
  helper_security::Command driver(SPEECH_WORKER_DRIVER_PATH);
  driver.arg(dir.path().string()).stdout_(helper_security::Stdio::pipe);
  auto app = driver.spawn();
  ASSERT_TRUE(app.has_value());
  auto said = helper_security::read_all(app->stdout_pipe());  // the driver closes its output once ready
  ASSERT_TRUE(said.has_value());
  ASSERT_EQ(*said, "ready\n");
  auto workers = testing::processes_mentioning(folder.cpu_dir().string());
  ASSERT_EQ(workers.size(), 2u);
  std::vector<int> watched;
  for (pid_t pid : workers) watched.push_back(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  ASSERT_EQ(::kill(app->pid(), SIGKILL), 0);
  (void)app->wait();
  const auto deadline = std::chrono::steady_clock::now() + 1s;
  for (int fd : watched) {
    ASSERT_GE(fd, 0);
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    auto woke = process::wait_readable(fd, std::max(left, 0ms));
    EXPECT_TRUE(woke.has_value() && *woke == process::Wake::readable) << "a worker outlived the application";
    ::close(fd);
  }
}

}  // namespace
}  // namespace local_stt::managed
