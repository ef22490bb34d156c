// A history deletion killed between the API's deletion and the removal of the native recordings:
// the next process's deletion removes what is left and counts each recording once.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

#include "apps/api/providers/provider.h"
#include "apps/desktop/shell/testing/desk.h"
#include "apps/desktop/storage_controls/storage_controls.h"
#include "base/fs/read.h"
#include "base/testing/temp_dir.h"

namespace shell::storage_controls {
namespace {


// The pipeline clears every provider's preview as the last act of its history deletion, after
// the recordings and jobs are gone and before the desktop removes its own copies: the moment a
// crash leaves the two stores apart.
class KillAtClearPreview final : public providers::TranscriptionProvider {
 public:
  providers::ProviderInfo info() const override {
    return {::transcription::ExecutionLocation::self_hosted_server, true, true, ::transcription::ProviderId::local};
  }
  bool automatic_retry(const ::transcription::ApiError&) const override { return false; }
  bool automatic_retry_ready() const override { return false; }
  void clear_preview() override { ::raise(SIGKILL); }
  ::transcription::Result<providers::PreviewResult> preview(const providers::SavedAudio&,
                                                            const ::transcription::TranscriptionOptions&,
                                                            std::stop_token) override {
    return std::unexpected(unused());
  }
  ::transcription::Result<::transcription::Transcript> transcribe(const providers::SavedAudio&,
                                                                  const ::transcription::TranscriptionOptions&,
                                                                  std::stop_token) override {
    return std::unexpected(unused());
  }

 private:
  static ::transcription::ApiError unused() {
    return {::transcription::ErrorCode::provider_failed, "Not used here.", false, std::nullopt};
  }
};

// The storage commands on `desk`.
Desk& serve(Desk& desk) {
  desk.ops = operations({desk.app, desk.reader, [h = desk.history] { return h; }});
  return desk;
}

// Runs `body` in a child process and returns its wait status.
template <class F>
int in_child(F&& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    body();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return status;
}

TEST(HistoryDeleteCrash, AKilledDeletionIsFinishedByTheNextProcessCountingEachRecordingOnce) {
  base::testing::TempDir dir;
  const auto root = dir.path() / "root";
  const auto shared = base::Uuid::v4(), native_only = base::Uuid::v4();
  {
    Desk desk(root);
    desk.record(shared);
    desk.record(native_only);
    desk.import(shared);
  }

  const int killed = in_child([&] {
    Desk desk(root, {std::make_shared<KillAtClearPreview>()});
    (void)serve(desk).history_delete();
    ::_exit(3);  // never reached when the kill came
  });
  ASSERT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGKILL) << "status " << killed;
  {
    Desk desk(root);
    EXPECT_TRUE((*desk.app->service->pipeline())->recordings()->list()->empty()) << "the API's deletion was done";
    EXPECT_EQ(desk.app->state->capture.list()->size(), 2u) << "the native copies were not";
  }

  const auto answer_file = dir.path() / "answer.json";
  const int finished = in_child([&] {
    Desk desk(root);
    auto answer = serve(desk).history_delete();
    std::ofstream(answer_file) << (answer ? answer->dump() : "error: " + answer.error());
  });
  ASSERT_TRUE(WIFEXITED(finished) && WEXITSTATUS(finished) == 0) << "status " << finished;
  EXPECT_EQ(base::fs::read_file(answer_file).value_or("none"), R"({"deleted_jobs":0,"deleted_recordings":2})");
  Desk desk(root);
  EXPECT_TRUE(desk.app->state->capture.list()->empty());
}

}  // namespace
}  // namespace shell::storage_controls
