/*
 * Drives the local model routes through a real router and a real `TextStore` on a temporary
 * layout, without a network. `Fixture` joins the two and lets a test switch the recording flag,
 * while its helpers unpack the version-one envelope or the error message. The tests check both
 * what a route answers and what it leaves behind in the store and on disk. The last test builds
 * its own router, because it needs a store that fails to open.
 */
#include "apps/api/cleanup/local_text/routes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include "apps/api/cleanup/local_text/testing/local_text_fixture.h"
#include "apps/api/http/body.h"
#include "apps/api/http/testing/requests.h"
#include "apps/api/transcription/envelope.h"
#include "base/json/document.h"

namespace cleanup::local_text {
namespace {

using testing::LocalTextFixture;

// The order of members matters: `store` opens on the layout of `files`, and the router's callbacks
// read `store` and `recording` through `this`. A fixture must therefore stay at one address while
// its router is in use.
struct Fixture {
  LocalTextFixture files;
  std::shared_ptr<TextStore> store = TextStore::open(files.layout(), {.clock = base::system_clock()}).value();
  // The callback loads this when a route asks, so a test can flip it after the router is built.
  std::atomic<bool> recording{false};
  http::Router router = routes({[this] { return transcription::Result<std::shared_ptr<TextStore>>(store); },
                                [this] { return recording.load(); }});

  http::Response send(std::string method, std::string path, std::string body = "",
                      std::string content_type = "application/json") {
    return http::testing::send(router, std::move(method), std::move(path), std::move(body), std::move(content_type));
  }

  static base::json::Value data(const http::Response& answer) {
    auto body = base::json::parse_value(answer.body);
    EXPECT_TRUE(body.has_value()) << answer.body;
    EXPECT_EQ((*body)["api_version"], "1");
    return (*body)["data"];
  }
  // An unparsable body gives an empty string, so a comparison with an expected message fails
  // instead of throwing.
  static std::string message(const http::Response& answer) {
    auto body = base::json::parse_value(answer.body);
    return body ? (*body)["error"]["message"].get<std::string>() : "";
  }
};

constexpr const char* kExecution = "/api/v1/modes/local-models/execution";

TEST(LocalModelRoutes, ViewListsBothModels) {
  Fixture f;
  auto answer = f.send("GET", "/api/v1/modes/local-models");
  ASSERT_EQ(answer.status, 200);
  // Compares the whole text, so the route must add nothing to the store's view and leave nothing
  // out.
  EXPECT_EQ(answer.body, transcription::envelope_text(f.store->view()));
  EXPECT_EQ(Fixture::data(answer)["models"].size(), 2u);
}

TEST(LocalModelRoutes, PreferenceSavedOrRefusedWithoutChange) {
  Fixture f;
  auto saved = f.send("POST", kExecution, R"({"api_version":"1","data":"cpu"})");
  ASSERT_EQ(saved.status, 200);
  EXPECT_EQ(Fixture::data(saved)["requested"], "cpu");
  // The file holds a JSON string, so the quotes are part of the expected content.
  EXPECT_EQ(LocalTextFixture::read(f.files.state_dir() / "execution.json"), "\"cpu\"");

  // In turn: a wrong version, a bare value without the envelope, an unknown processor, an extra
  // member and broken JSON.
  for (const char* bad : {R"({"api_version":"2","data":"gpu"})", R"("gpu")", R"({"api_version":"1","data":"metal"})",
                          R"({"api_version":"1","data":"gpu","extra":1})", "{"}) {
    auto refused = f.send("POST", kExecution, bad);
    EXPECT_EQ(refused.status, 400) << bad;
    EXPECT_EQ(Fixture::message(refused), "Expected a version-one text execution preference.") << bad;
  }
  // The body is valid here; the content type alone causes the refusal.
  EXPECT_EQ(f.send("POST", kExecution, R"({"api_version":"1","data":"gpu"})", "text/plain").status, 400);
  // The refused bodies that named `gpu` would show up here if one had been saved, since the stored
  // value was `cpu`.
  EXPECT_EQ(f.store->view().requested, local_stt::managed::execution::ExecutionBackend::cpu);

  // A running local text request holds the models: the change waits for nothing and is refused.
  auto request = f.store->managed()->share_maintenance();
  // `request` has to stay in scope during the next call, as it is what makes the store busy.
  ASSERT_TRUE(request.has_value());
  auto busy = f.send("POST", kExecution, R"({"api_version":"1","data":"gpu"})");
  EXPECT_EQ(busy.status, 409);
  EXPECT_EQ(busy.headers.get("retry-after"), "30");
  EXPECT_EQ(LocalTextFixture::read(f.files.state_dir() / "execution.json"), "\"cpu\"");
}

TEST(LocalModelRoutes, ActionsJudgeTheIdThenTheRecordingThenTheAction) {
  Fixture f;
  struct Case {
    const char* path;
    bool recording;
    int status;
    const char* message;  // empty: the view answers
  };
  // The rows pair conditions to show which check wins. `qwen3/verify` during a recording still
  // reports the unknown model, so the id comes first; `explode` on a known model reports the
  // recording while one runs and the unknown action otherwise.
  const Case cases[] = {
      {"/api/v1/modes/local-models/qwen3/explode", false, 503, "Unknown local text model."},
      {"/api/v1/modes/local-models/qwen3/verify", true, 503, "Unknown local text model."},
      {"/api/v1/modes/local-models/qwen3-4b-instruct-2507-q4/explode", false, 400, "Unknown text-model action."},
      {"/api/v1/modes/local-models/qwen3-4b-instruct-2507-q4/explode", true, 503,
       "Finish recording before changing text model files."},
      {"/api/v1/modes/local-models/qwen3-4b-instruct-2507-q4/verify", true, 503,
       "Finish recording before changing text model files."},
      {"/api/v1/modes/local-models/mistral-7b-instruct-v0-3-q4/delete", true, 503,
       "Finish recording before changing text model files."},
      // Deleting weights that are not there leaves the model not installed.
      {"/api/v1/modes/local-models/mistral-7b-instruct-v0-3-q4/delete", false, 200, ""},
      // Cancelling touches no file, so a recording does not stop it; with no download it is a no-op.
      {"/api/v1/modes/local-models/qwen3-4b-instruct-2507-q4/cancel", true, 200, ""},
  };
  for (const auto& c : cases) {
    // One fixture serves all rows, so the flag is set anew for each of them.
    f.recording = c.recording;
    auto answer = f.send("POST", c.path);
    EXPECT_EQ(answer.status, c.status) << c.path;
    if (*c.message)
      EXPECT_EQ(Fixture::message(answer), c.message) << c.path;
    else
      EXPECT_EQ(Fixture::data(answer)["models"].size(), 2u) << c.path;
  }
}

TEST(LocalModelRoutes, VerifyRunsOnTheTextRuntimeAndTheViewShowsItsOutcome) {
  Fixture f;
  auto answer = f.send("POST", "/api/v1/modes/local-models/qwen3-4b-instruct-2507-q4/verify");
  ASSERT_EQ(answer.status, 200);
  auto weights = Fixture::data(answer)["models"][0]["weights"];
  EXPECT_EQ(weights["state"], "failed");
  // No weights were put in place, so verifying ends in this error. The request itself still
  // answers 200, with the failure held in the view.
  EXPECT_EQ(weights["error"], "weights_file_missing");
  // The model that was not verified keeps its state.
  EXPECT_EQ(Fixture::data(answer)["models"][1]["weights"]["state"], "not_installed");
}

TEST(LocalModelRoutes, StoreThatCannotOpenIsAnsweredOnEveryRoute) {
  auto error = transcription::failure(transcription::ErrorCode::storage_failed, "Model storage is unavailable.",
                                      transcription::Retry::yes);
  auto router = routes({[error] { return transcription::Result<std::shared_ptr<TextStore>>(std::unexpected(error)); },
                        [] { return false; }});
  // The last row names an unknown model, yet it must give the storage error too: the store is
  // opened before the id is judged.
  for (auto [method, path, body] : {std::tuple{"GET", "/api/v1/modes/local-models", ""},
                                    std::tuple{"POST", kExecution, R"({"api_version":"1","data":"cpu"})"},
                                    std::tuple{"POST", "/api/v1/modes/local-models/qwen3/verify", ""}}) {
    http::Request r;
    r.method = method;
    r.path = path;
    r.headers.add("content-type", "application/json");
    r.body = http::buffer_body(body);
    auto answer = router.handle(r);
    EXPECT_EQ(answer.status, 503) << path;
    EXPECT_EQ(Fixture::message(answer), "Model storage is unavailable.") << path;
  }
}

}  // namespace
}  // namespace cleanup::local_text
