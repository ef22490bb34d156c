// capture_delete over real stores without windows: the paths the shell fixture's tests of the
// capture commands do not take.
#include <gtest/gtest.h>

#include "apps/desktop/dictation/capture_commands.h"
#include "apps/desktop/dictation/capture_modes_fake.h"
#include "apps/desktop/shell/testing/desk.h"
#include "base/fs/atomic_file.h"
#include "base/fs/read.h"
#include "base/testing/temp_dir.h"

namespace shell {
namespace {

class CaptureDeleteTest : public testing::Test {
 protected:
  void SetUp() override {
    desk_.ops = capture_operations({desk_.app, desk_.reader,
                                    [modes = modes_]() -> std::expected<std::shared_ptr<CaptureModes>, std::string> {
                                      return modes;
                                    }});
  }
  Answer remove(const base::Uuid& id) { return desk_.call("capture_delete", Json{{"id", id.to_string()}}); }
  bool native(const base::Uuid& id) { return desk_.app->state->capture.get(id).value().has_value(); }
  bool context_forgotten(const base::Uuid& id) {
    const auto calls = desk_.reader->calls();
    const auto forgotten = context::ContextReaderFake::Call{"forget", id.to_string(), std::nullopt};
    return std::find(calls.begin(), calls.end(), forgotten) != calls.end();
  }
  bool logged(const std::string& entry) {
    const auto log = modes_->log();
    return std::find(log.begin(), log.end(), entry) != log.end();
  }

  base::testing::TempDir dir_;
  Desk desk_{dir_.path() / "root"};
  std::shared_ptr<CaptureModesFake> modes_ = std::make_shared<CaptureModesFake>();
};

TEST_F(CaptureDeleteTest, WhileAnotherRecordingIsCapturedTheSavedOneGoes) {
  const auto saved = base::Uuid::v4();
  desk_.record(saved);
  desk_.import(saved);
  ASSERT_TRUE(desk_.app->state->capture.start(base::Uuid::v4(), "en").has_value());
  auto answer = remove(saved);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_FALSE(native(saved));
  EXPECT_FALSE(desk_.pipeline()->recordings()->audio(saved).has_value());
  EXPECT_TRUE(desk_.app->state->capture.status()->active);
}

TEST_F(CaptureDeleteTest, ARecordingInNeitherStoreStillHasItsContextDropped) {
  const auto id = base::Uuid::v4();
  auto answer = remove(id);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_TRUE(logged("discard_recording_context " + id.to_string() + " jobs=0"));
  EXPECT_TRUE(context_forgotten(id));
}

// A recording whose record the API store cannot read may still hold its audio: it is deleted by
// id, and a deletion that fails is reported, never a success that leaves the audio on disk.
TEST_F(CaptureDeleteTest, AnUnreadableApiRecordingIsDeletedById) {
  const auto id = base::Uuid::v4();
  desk_.record(id);
  desk_.import(id);
  const auto& recordings = desk_.pipeline()->recordings();
  const auto folder = recordings->root() / id.to_string();
  ASSERT_TRUE(base::fs::write_file_atomically(folder / "recording.json", "{not json"));
  {
    // History maintenance holds the store's gate, so its deletion fails.
    auto maintenance = recordings->try_maintenance();
    ASSERT_TRUE(maintenance.has_value());
    auto answer = remove(id);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), kCouldNotDelete);
    EXPECT_TRUE(base::fs::read_file(folder / "audio").has_value());
    EXPECT_TRUE(native(id)) << "nothing after the failed step ran";
    EXPECT_FALSE(context_forgotten(id));
  }
  auto answer = remove(id);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_FALSE(base::fs::read_file(folder / "audio").has_value());
  EXPECT_FALSE(native(id));
  EXPECT_TRUE(context_forgotten(id));
}

}  // namespace
}  // namespace shell
