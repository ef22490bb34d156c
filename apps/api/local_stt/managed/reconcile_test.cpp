// Reconcile passes that end before any start: what is published when no worker can run. Real
// starts are in worker_test.cpp.
#include <gtest/gtest.h>

#include <fstream>

#include "apps/api/local_stt/managed/runtime.h"
#include "apps/api/local_stt/testing/speech_worker_fixture.h"
#include "base/clock_fake.h"
#include "base/testing/temp_dir.h"
#include "base/testing/wait.h"

namespace local_stt::managed {
namespace {

namespace fs = std::filesystem;
using B = execution::ExecutionBackend;

// Each row lacks something a start needs and names the state that must be published for it. The
// rows also pin which reason wins: the first has no build and no converter either, yet expects
// runtime_not_packaged, and the "no converter" row reports ffmpeg_missing although the weights are
// absent too, as the last row shows.
TEST(Reconcile, PublishesWhyNoWorkerCanRun) {
  struct Case {
    std::string_view name;
    bool packaged;
    bool cpu_build;
    bool converter;
    B backend;
    WorkerState expected;
  } cases[] = {
      {"nothing packaged", false, false, false, B::automatic, worker::MissingRuntime{"runtime_not_packaged"}},
      {"no build, automatic", true, false, true, B::automatic, worker::MissingRuntime{"compatible_runtime_missing"}},
      {"no build, cpu", true, false, true, B::cpu, worker::MissingRuntime{"cpu_runtime_missing"}},
      {"cpu build, gpu asked", true, true, true, B::gpu, worker::MissingRuntime{"metal_backend_missing"}},
      {"no converter", true, true, false, B::automatic, worker::MissingRuntime{"ffmpeg_missing"}},
      {"no weights", true, true, true, B::cpu, worker::MissingWeights{testing::kModel}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base::testing::TempDir dir;
    testing::SpeechRuntimeFolder folder{dir.path()};
    auto layout = folder.layout();
    // Clearing the folder in the layout is what makes a row unpackaged; the CPU folder is still
    // created on disk for every row.
    if (!c.packaged) layout.runtime_dir.reset();
    fs::create_directories(folder.cpu_dir());
    // Plain text will do for the program and the converter, since no row gets as far as running
    // them.
    if (c.cpu_build) std::ofstream(folder.cpu_dir() / "whisper-server") << "program";
    if (c.converter) std::ofstream(dir / "ffmpeg") << "converter";
    fs::create_directories(layout.state_dir);
    // The backend choice is on disk before the runtime opens on this state folder.
    ASSERT_TRUE(execution::write_backend(layout.state_dir, c.backend).has_value());
    // No loop: passes run only when called.
    auto runtime = ManagedRuntime::open_with_catalog(layout, folder.catalog(), {.clock = base::system_clock()}).value();
    ASSERT_TRUE(runtime->select(testing::kModel).has_value());
    // Selecting a model publishes nothing by itself; the worker state moves with the reconcile
    // call below.
    EXPECT_EQ(runtime->worker(), WorkerState(worker::Idle{}));
    runtime->reconcile();
    EXPECT_EQ(runtime->worker(), c.expected) << base::json::to_text(runtime->worker());
    // Nothing to stop and nothing selected: idle again.
    ASSERT_TRUE(runtime->select(std::nullopt).has_value());
    runtime->reconcile();
    EXPECT_EQ(runtime->worker(), WorkerState(worker::Idle{}));
  }
}

// The guard holds the maintenance lock to the end of the test. The pass must return without
// waiting for it and leave the state idle despite the new selection, and retry must answer with a
// conflict instead of blocking.
TEST(Reconcile, APassFindingTheMaintenanceLockHeldDoesNothing) {
  base::testing::TempDir dir;
  testing::SpeechRuntimeFolder folder{dir.path()};
  auto runtime = ManagedRuntime::open_with_catalog(folder.layout(), folder.catalog(), {.clock = base::system_clock()}).value();
  auto guard = runtime->maintenance().value();
  ASSERT_TRUE(guard.select(testing::kModel).has_value());
  runtime->reconcile();
  EXPECT_EQ(runtime->worker(), WorkerState(worker::Idle{}));
  EXPECT_EQ(runtime->retry(testing::kModel).error().code, transcription::ErrorCode::idempotency_conflict);
}

// The selection wakes the loop while its guard still holds the lock, so that pass is skipped;
// releasing the guard wakes the loop again instead of leaving the change to the 2-second timer,
// which this clock never reaches.
TEST(Reconcile, ReleasingTheMaintenanceGuardRunsASkippedPass) {
  base::testing::TempDir dir;
  testing::SpeechRuntimeFolder folder{dir.path()};
  fs::create_directories(folder.cpu_dir());
  std::ofstream(folder.cpu_dir() / "whisper-server") << "program";
  std::ofstream(dir / "ffmpeg") << "converter";
  // Time moves here only through advance(), so a pass after the first one has to come from a
  // wake-up.
  auto clock = std::make_shared<base::FakeClock>();
  ManagedRuntime::Options options;
  options.clock = clock;
  options.reconcile_loop = true;
  auto runtime = ManagedRuntime::open_with_catalog(folder.layout(), folder.catalog(), options).value();
  // The loop must be asleep before its deadline is read, because that deadline is the mark the
  // later sleep is told apart from.
  ASSERT_TRUE(clock->wait_for_waiters(1));
  const auto first_sleep = clock->next_deadline();
  // Gives the next sleep a different deadline: with a 2-second timer the first ends 2000 ms after
  // the clock's start and the next at 2001 ms. Without this step both would be equal and the wait
  // below could not see the second sleep. One millisecond is too short to fire the timer itself.
  clock->advance(std::chrono::milliseconds(1));
  {
    // The block bounds the guard's life; leaving it releases the lock, which is the event under
    // test.
    auto guard = runtime->maintenance();
    ASSERT_TRUE(guard.has_value());
    ASSERT_TRUE(guard->select(testing::kModel).has_value());
    // The loop wakes, finds the lock held, and sleeps again until a later deadline.
    const auto limit = std::chrono::steady_clock::now() + base::testing::kWait;
    // Before the loop wakes, the old deadline still stands; while it runs its pass, there is no
    // waiter at all. Both must be over before the skipped pass is known to have ended. The limit
    // uses real time because the fake clock stands still.
    while ((clock->waiters() == 0 || clock->next_deadline() == first_sleep) && std::chrono::steady_clock::now() < limit)
      std::this_thread::yield();
    ASSERT_NE(clock->next_deadline(), first_sleep);
  }
  // No reconcile call is made here, so the state can come only from the loop. Program and
  // converter files exist, which leaves the missing weights as the reason to publish.
  auto state = testing::wait_for_worker(
      *runtime, [](const WorkerState& s) { return std::holds_alternative<worker::MissingWeights>(s); },
      base::system_clock()->now() + base::testing::kWait);
  EXPECT_EQ(state, WorkerState(worker::MissingWeights{testing::kModel}));
}

// Codes 0 to 69 are 70 entries, so the six oldest drop out and code_6 leads. Pushing code_69 again
// must not add an entry; if it did, code_6 would be pushed out and code_7 would lead.
TEST(Reconcile, TheLogKeepsTheLatest64DistinctCodes) {
  base::testing::TempDir dir;
  testing::SpeechRuntimeFolder folder{dir.path()};
  auto runtime = ManagedRuntime::open_with_catalog(folder.layout(), folder.catalog(), {.clock = base::system_clock()}).value();
  for (int i = 0; i < 70; ++i) runtime->push_log("code_" + std::to_string(i));
  runtime->push_log("code_69");
  auto log = runtime->log();
  ASSERT_EQ(log.size(), 64u);
  EXPECT_EQ(log.front(), "code_6");
  EXPECT_EQ(log.back(), "code_69");
}

}  // namespace
}  // namespace local_stt::managed
