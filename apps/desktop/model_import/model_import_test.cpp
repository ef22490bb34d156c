// import_model over a real API service and recorder, with the in-memory open dialog on the fake
// window shell's main thread: what is refused before any dialog, what the dialog's answer leads
// to, and the recorder asked again once the dialog has closed.
#include "apps/desktop/model_import/model_import.h"

#include <gtest/gtest.h>

#include <future>

#include "apps/desktop/shell/testing/desk.h"
#include "base/fs/atomic_file.h"
#include "base/testing/temp_dir.h"
#include "platform/dialog/open_file_fake.h"
#include "platform/shell/window_shell_fake.h"

namespace shell::model_import {
namespace {

using platform::dialog::ChosenFile;
using platform::dialog::FakeOpenFileDialog;

constexpr std::string_view kSpeechModel = "whisper-base";
constexpr std::string_view kTextModel = "qwen3-4b-instruct-2507-q4";
constexpr std::string_view kMismatch = "Imported file size or SHA-256 does not match this model.";

class ModelImportTest : public testing::Test {
 protected:
  void SetUp() override { desk_.ops = operations({desk_.app, dialog_}); }

  // The page's call on a task of its own, while this thread plays the main thread's loop until the
  // answer is in.
  Answer import(std::string_view model, std::string window = "main") {
    platform::shell::FakeWindowShell shell({}, "pellwick://localhost/", desk_.clock);
    desk_.app->windows = platform::shell::ShellHandle(shell);
    auto answer = std::async(std::launch::async, [&] {
      auto a = desk_.call("import_model", Json{{"model", std::string(model)}}, window);
      shell.exit(0);
      return a;
    });
    shell.run();
    desk_.app->windows.close();
    return answer.get();
  }
  std::filesystem::path weights_file() {
    auto path = dir_.path() / "weights.bin";
    EXPECT_TRUE(base::fs::write_file_atomically(path, "not the model's weights"));
    return path;
  }
  bool installed(std::string_view model) {
    return (*desk_.app->service->setup())->runtime()->installed(model).has_value();
  }
  void start_recording() { ASSERT_TRUE(desk_.app->state->capture.start(base::Uuid::v4(), "en").has_value()); }

  base::testing::TempDir dir_;
  Desk desk_{dir_.path() / "root"};
  std::shared_ptr<FakeOpenFileDialog> dialog_ = std::make_shared<FakeOpenFileDialog>();
};

TEST_F(ModelImportTest, RefusalsBeforeAnyDialog) {
  EXPECT_EQ(import("no-such-model").error(), kUnknownModel);
  EXPECT_EQ(import(kSpeechModel, "overlay").error(), "Untrusted document.");
  start_recording();
  EXPECT_EQ(import(kSpeechModel).error(), kFinishRecording);
  EXPECT_TRUE(dialog_->shown().empty());
}

TEST_F(ModelImportTest, CanceledDialogAnswersNullAndChangesNothing) {
  dialog_->plant({std::nullopt});
  auto answer = import(kSpeechModel);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_TRUE(answer->is_null());
  ASSERT_EQ(dialog_->shown().size(), 1u);
  const auto filters = dialog_->shown()[0];
  ASSERT_EQ(filters.size(), 1u);
  EXPECT_EQ(filters[0].name, "Model weights");
  EXPECT_EQ(filters[0].extensions, (std::vector<std::string>{"bin", "gguf"}));
  EXPECT_FALSE(installed(kSpeechModel));
}

// What the dialog's answer leads to. A chosen file reaches the model's own runtime, whose
// sentence (the fixture's file is not the model's) is the answer: the speech runtime's for a
// speech model, the text runtime's for a model only the text store knows.
TEST_F(ModelImportTest, TheChosenEntryGoesToTheModelsRuntime) {
  const auto file = weights_file();
  struct Case {
    const char* name;
    std::string_view model;
    ChosenFile chosen;
    bool record_while_open;
    std::string_view expected;
  };
  const Case cases[] = {
      {"speech model", kSpeechModel, {"file://" + file.string(), file}, false, kMismatch},
      {"text model", kTextModel, {"file://" + file.string(), file}, false, kMismatch},
      {"not a local file", kSpeechModel, {"sftp://host/weights.bin", std::nullopt}, false, kSelectLocalFile},
      {"recording started while open", kSpeechModel, {"file://" + file.string(), file}, true, kFinishRecording},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dialog_->plant({c.chosen, c.record_while_open ? std::function<void()>([&] { start_recording(); }) : nullptr});
    auto answer = import(c.model);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), c.expected);
    EXPECT_FALSE(installed(kSpeechModel));
  }
  EXPECT_EQ(dialog_->shown().size(), std::size(cases));
}

}  // namespace
}  // namespace shell::model_import
