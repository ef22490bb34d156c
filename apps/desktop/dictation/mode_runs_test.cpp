#include "apps/desktop/dictation/mode_runs.h"

#include <gtest/gtest.h>

#include <thread>

#include "apps/api/cleanup/modes/service.h"
#include "apps/api/jobs/pipeline_fixture.h"
#include "apps/desktop/app/reconcile.h"
#include "apps/desktop/app/testing/shell_fixture.h"
#include "apps/desktop/dictation/capture_commands.h"
#include "apps/desktop/dictation/context/reader_fake.h"

namespace shell {
namespace {

using Json = base::json::Value;

// The capture commands over the API's real mode service: what a dictation binds ends up in the
// service's snapshot store, and what a failed start bound is gone again.
class ModeRunsTest : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    serve_main(capture_operations({app_, reader_, capture_modes(app_->service)}));
  }

  platform::shell::IpcAnswer start(const base::Uuid& id, std::string language = "en") {
    return call("main", "capture_start", Json{{"id", id.to_string()}, {"language", language}}.dump());
  }
  std::optional<cleanup::modes::captured::CapturedMode> bound(const base::Uuid& id) {
    auto runs = app_->service->mode_runs();
    EXPECT_TRUE(runs.has_value());
    auto mode = (*runs)->captured_mode(id);
    EXPECT_TRUE(mode.has_value());
    return mode ? *mode : std::nullopt;
  }

  std::shared_ptr<context::ContextReaderFake> reader_ = std::make_shared<context::ContextReaderFake>();
};

TEST_F(ModeRunsTest, TheActiveModeIsBoundBeforeTheRecordingStarts) {
  const auto id = base::Uuid::v4();
  auto started = start(id);
  ASSERT_TRUE(started.ok) << started.text;
  auto mode = bound(id);
  ASSERT_TRUE(mode.has_value());
  EXPECT_EQ(mode->profile.id, "regular");
  EXPECT_FALSE(mode->context_pending);
  ASSERT_TRUE(call("main", "capture_stop").ok);
}

TEST_F(ModeRunsTest, ACommandDictationKeepsTheSelectionTheReaderCaptured) {
  const auto id = base::Uuid::v4();
  on_strand([&](DictationState& d) { d.mode_request = std::pair{id.to_string(), std::string("command")}; });
  reader_->set_capture(context::ContextSnapshot{"", "the selected words", ""});
  auto started = start(id);
  ASSERT_TRUE(started.ok) << started.text;
  // The context arrives beside the start, on a task of its own.
  std::optional<cleanup::modes::captured::CapturedMode> mode;
  for (int i = 0; i < 500; ++i) {
    mode = bound(id);
    if (mode && !mode->context_pending) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(mode.has_value());
  EXPECT_EQ(mode->profile.id, "command");
  EXPECT_FALSE(mode->context_pending);
  EXPECT_EQ(mode->context.selected_text, "the selected words");
  ASSERT_TRUE(call("main", "capture_stop").ok);
}

TEST_F(ModeRunsTest, AStartTheRecorderRefusesLeavesNothingBound) {
  const auto id = base::Uuid::v4();
  auto started = start(id, "not a language");
  ASSERT_FALSE(started.ok);
  EXPECT_FALSE(bound(id).has_value());
}

// At start-up a bound mode stays while its recording exists anywhere: as a native capture not yet
// imported, or only through a job whose saved audio was deleted. Otherwise it is forgotten.
TEST_F(ModeRunsTest, StartUpForgetsOnlyTheModesOfRecordingsThatExistNowhere) {
  const auto native = base::Uuid::v4();
  ASSERT_TRUE(start(native).ok);
  ASSERT_TRUE(call("main", "capture_stop").ok);

  auto pipeline = *app_->service->pipeline();
  const auto with_job = jobs::testing::save_recording(*pipeline->recordings(), dir_.path());
  ASSERT_TRUE(pipeline->jobs()->submit(jobs::testing::request_for(with_job)).has_value());
  ASSERT_TRUE(pipeline->recordings()->remove(with_job).has_value());
  const auto gone = base::Uuid::v4();
  auto runs = *app_->service->mode_runs();
  const auto native_mode = bound(native);
  ASSERT_TRUE(native_mode.has_value());
  const auto profile = native_mode->profile;
  for (const auto& id : {with_job, gone}) ASSERT_TRUE(runs->bind_capture(id, profile, {}, false).has_value());

  ASSERT_TRUE(reconcile(*app_->service, app_->capture, app_->store).has_value());
  EXPECT_TRUE(bound(native).has_value());
  EXPECT_TRUE(bound(with_job).has_value());
  EXPECT_FALSE(bound(gone).has_value());
}

}  // namespace
}  // namespace shell
