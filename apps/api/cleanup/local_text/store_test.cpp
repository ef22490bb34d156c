#include "apps/api/cleanup/local_text/store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/api/cleanup/local_text/testing/local_text_fixture.h"
#include "base/json/codec.h"

namespace cleanup::local_text {
namespace {

using local_stt::managed::execution::ExecutionBackend;
using testing::LocalTextFixture;
using transcription::ErrorCode;

// Has to be an id in the catalogue: `install_weights` finds the row by it to size the weights file
// and write the registry entry.
constexpr const char* kQwen = "qwen3-4b-instruct-2507-q4";

// Returns null after recording a non-fatal failure, because gtest's ASSERT macros need a void
// function. Callers therefore assert the pointer before using it.
std::shared_ptr<TextStore> open_store(const LocalTextFixture& fixture) {
  auto store = TextStore::open(fixture.layout(), {.clock = base::system_clock()});
  if (!store) ADD_FAILURE() << store.error().message;
  return store.value_or(nullptr);
}

TEST(LocalTextFolders, TextRuntimeSitsBesideTheSpeechRuntime) {
  struct Case {
    std::optional<std::filesystem::path> speech;
    std::optional<std::filesystem::path> text;
  };
  // The trailing slash is the subtle row: `parent_path()` of "/app/runtime/whisper/" is
  // "/app/runtime/whisper", so simply appending "text" to it would land inside the speech folder.
  // "/" is its own parent, yet it must give nothing, not "/text".
  const Case cases[] = {
      {"/app/runtime/whisper", "/app/runtime/text"},
      {"/app/runtime/whisper/", "/app/runtime/text"},
      {"rel/whisper", "rel/text"},
      {"whisper", std::nullopt},  // its parent is the working folder: nothing to name
      {"/", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    desktop_settings::Layout layout;
    layout.models_dir = "/m";
    layout.state_dir = "/s";
    layout.runtime_dir = c.speech;
    auto folders = Folders::of(layout);
    EXPECT_EQ(folders.runtime_dir, c.text) << (c.speech ? c.speech->string() : "none");
    EXPECT_EQ(folders.models_dir, "/m/text");
    EXPECT_EQ(folders.state_dir, "/s/text-models");
  }
}

TEST(LocalTextStore, WorkerFolderCountsOnlyWithTheRightLibrary) {
  LocalTextFixture fixture;
  auto store = open_store(fixture);
  ASSERT_TRUE(store);
  EXPECT_FALSE(store->runtime(false));
  EXPECT_FALSE(store->runtime(true));

  // Installed after opening on purpose: the same store must find them, so `runtime` has to probe
  // the disk on each call and not remember its first answer.
  fixture.install_worker(false);
  fixture.install_worker(true);
  EXPECT_EQ(store->runtime(false), fixture.worker_dir(false));
  EXPECT_EQ(store->runtime(true), fixture.worker_dir(true));
  EXPECT_TRUE(store->view().supported);

  // A CPU folder holding the GPU library is not a CPU build; a GPU folder without it is no GPU build.
  LocalTextFixture::write(fixture.worker_dir(false) / "libggml-metal.dylib", "");
  // `llama-server` stays in both folders, so the library alone decides both refusals.
  std::filesystem::remove(fixture.worker_dir(true) / "libggml-metal.dylib");
  EXPECT_FALSE(store->runtime(false));
  EXPECT_FALSE(store->runtime(true));
  EXPECT_FALSE(store->view().supported);
}

TEST(LocalTextStore, FreshViewListsBothModelsAndNoExecution) {
  LocalTextFixture fixture;
  // Must come before opening, since the store fixes its folders then. With no speech runtime
  // folder there is no text runtime folder either.
  fixture.layout().runtime_dir.reset();
  auto store = open_store(fixture);
  ASSERT_TRUE(store);
  // Goes through the codec and back, so key names, the preference's spelling and the explicit
  // nulls are checked as a client receives them.
  auto view = base::json::parse_value(base::json::to_text(store->view()));
  ASSERT_TRUE(view.has_value());
  EXPECT_EQ((*view)["cpu_available"], false);
  EXPECT_EQ((*view)["gpu_available"], false);
  EXPECT_TRUE((*view)["last_execution"].is_null());
  EXPECT_EQ((*view)["requested"], "automatic");
  EXPECT_EQ((*view)["supported"], false);
  EXPECT_TRUE((*view)["warning"].is_null());
  ASSERT_EQ((*view)["models"].size(), 2u);
  EXPECT_EQ((*view)["models"][0]["id"], kQwen);
  // Above the signed 32-bit maximum of 2,147,483,647, so a narrower integer on the way to JSON
  // would show here.
  EXPECT_EQ((*view)["models"][0]["bytes"], 2'497'280'448u);
  EXPECT_EQ((*view)["models"][0]["weights"]["state"], "not_installed");
  EXPECT_EQ((*view)["models"][1]["id"], "mistral-7b-instruct-v0-3-q4");
  // Keys in byte order, as the page expects them.
  EXPECT_THAT(base::json::to_text(store->view()), ::testing::StartsWith(R"({"cpu_available":false,"gpu_available")"));
}

TEST(LocalTextStore, UnreadablePreferenceIsSetAsideAndAutomaticApplies) {
  LocalTextFixture fixture;
  // The stream in `write` creates no folders, and the preference is read at opening, so both steps
  // precede `open_store`.
  std::filesystem::create_directories(fixture.state_dir());
  // Well-formed JSON that names no known preference: the value is refused, not the syntax.
  LocalTextFixture::write(fixture.state_dir() / "execution.json", "\"turbo\"");

  auto store = open_store(fixture);
  ASSERT_TRUE(store);
  auto view = store->view();
  EXPECT_EQ(view.requested, ExecutionBackend::automatic);
  ASSERT_TRUE(view.warning.has_value());
  EXPECT_THAT(*view.warning, ::testing::HasSubstr("could not be read"));
  // The user's file is kept under another name, never deleted.
  std::vector<std::string> kept;
  for (const auto& entry : std::filesystem::directory_iterator(fixture.state_dir()))
    if (entry.path().filename().string().starts_with("execution.json.unreadable-"))
      kept.push_back(LocalTextFixture::read(entry.path()));
  // Exactly one copy, with its bytes unchanged down to the quotes.
  EXPECT_EQ(kept, std::vector<std::string>{"\"turbo\""});

  ASSERT_TRUE(store->save_preference(ExecutionBackend::cpu).has_value());
  EXPECT_FALSE(store->view().warning.has_value());
  EXPECT_EQ(LocalTextFixture::read(fixture.state_dir() / "execution.json"), "\"cpu\"");
  // A second store on the same folders has only the file to go by, which proves the preference
  // reached the disk.
  auto reopened = open_store(fixture);
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->view().requested, ExecutionBackend::cpu);
  EXPECT_FALSE(reopened->view().warning.has_value());
}

TEST(LocalTextStore, PreferenceChangeRefusedWhileARequestHoldsTheModels) {
  LocalTextFixture fixture;
  auto store = open_store(fixture);
  ASSERT_TRUE(store);
  // The shared hold has to live until the save has been tried; the save needs the maintenance
  // guard and is refused at once instead of waiting.
  auto request = store->managed()->share_maintenance();
  ASSERT_TRUE(request.has_value());
  auto saved = store->save_preference(ExecutionBackend::gpu);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().code, ErrorCode::idempotency_conflict);
  EXPECT_EQ(store->view().requested, ExecutionBackend::automatic);
  EXPECT_FALSE(LocalTextFixture::exists(fixture.state_dir() / "execution.json"));
}

// Requests refused before any worker starts: each names what the user must do.
TEST(LocalTextStore, RefusalsBeforeAnyWorkerStarts) {
  struct Case {
    const char* name;
    const char* model;
    bool weights;
    bool cpu_worker;
    std::optional<ExecutionBackend> preference;
    ErrorCode code;
    const char* message;
  };
  // Each row isolates one cause. "qwen3" is a mere prefix of a real id, so ids must match whole.
  // An explicit GPU preference is refused although a CPU worker is present, while "automatic" with
  // no build at all reports the CPU runtime, its last resort.
  const Case cases[] = {
      {"unknown model", "qwen3", true, true, std::nullopt, ErrorCode::provider_unavailable,
       "Unknown local text model."},
      {"no weights", kQwen, false, true, std::nullopt, ErrorCode::provider_unavailable,
       "Download and verify the local text model in Settings → Models."},
      {"gpu without gpu build", kQwen, true, true, ExecutionBackend::gpu, ErrorCode::provider_unavailable,
       "The local text GPU runtime is not installed."},
      {"no cpu build", kQwen, true, false, ExecutionBackend::cpu, ErrorCode::provider_unavailable,
       "The local text CPU runtime is not installed. Reinstall the application."},
      {"automatic without any build", kQwen, true, false, std::nullopt, ErrorCode::provider_unavailable,
       "The local text CPU runtime is not installed. Reinstall the application."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LocalTextFixture fixture;
    if (c.weights) fixture.install_weights(kQwen);
    if (c.cpu_worker) fixture.install_worker(false);
    auto store = open_store(fixture);
    ASSERT_TRUE(store);
    if (c.preference) {
      // Saving succeeds even for a processor with no worker installed; the refusal comes only with
      // the request.
      ASSERT_TRUE(store->save_preference(*c.preference).has_value());
    }
    auto text = store->generate(c.model, "system", "user");
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error().code, c.code);
    EXPECT_EQ(text.error().message, c.message);
    EXPECT_TRUE(text.error().retryable);
    // Nothing was started: no worker wrote its request log.
    EXPECT_FALSE(LocalTextFixture::exists(fixture.worker_dir(false) / "requests.log"));
    EXPECT_FALSE(store->last_execution().has_value());
  }
}

TEST(LocalTextStore, RequestRefusedWhileMaintenanceHoldsTheModels) {
  LocalTextFixture fixture;
  fixture.install_weights(kQwen);
  fixture.install_worker(false);
  auto store = open_store(fixture);
  ASSERT_TRUE(store);
  // Weights and worker are in place, so the held guard is the only possible reason to refuse. This
  // thread holds it, so a `generate` that waited for it would never return.
  auto maintenance = store->managed()->maintenance();
  ASSERT_TRUE(maintenance.has_value());
  auto text = store->generate(kQwen, "system", "user");
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().code, ErrorCode::idempotency_conflict);
  EXPECT_TRUE(text.error().retryable);
}

}  // namespace
}  // namespace cleanup::local_text
