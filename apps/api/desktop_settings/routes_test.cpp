/*
 * Drives the settings and setup routes through a real `Setup` and router, with only the outside
 * world replaced: a temporary folder, a local model host, a local server for the cloud services, a
 * fake keychain and a settable clock. Tests build a `Fixture`, send requests to its router and
 * then compare three things: the JSON answer, the files under the state and models folders, and
 * what the managed runtime wants or does. `reopen` plays an application restart, because the
 * folders, environment, clock and change counter outlive the `Setup` built on them. Downloads and
 * workers run in the background, so tests wait for them before looking.
 */
#include "apps/api/desktop_settings/routes.h"

#include <gtest/gtest.h>

#include <thread>

#include "apps/api/http/body.h"
#include "apps/api/http/testing/requests.h"
#include "apps/api/local_stt/managed/model_host_fake.h"
#include "apps/api/local_stt/testing/speech_worker_fixture.h"
#include "base/clock.h"
#include "base/clock_fake.h"
#include "base/fs/atomic_file.h"
#include "base/fs/read.h"
#include "base/fs/status.h"
#include "base/json/document.h"
#include "base/testing/http_server.h"
#include "base/testing/temp_dir.h"
#include "base/testing/wait.h"
#include "platform/keychain_fake.h"

namespace desktop_settings {
namespace {

using base::testing::HttpServer;
using base::testing::make_reply;
using local_stt::managed::testing::HostedFile;
using local_stt::managed::testing::ModelHost;

// The turbo file has this size and the tiny one a third of it, 100,000 bytes.
constexpr std::uint64_t kSize = 300'000;
// Unix milliseconds that do not end in zeros, so a time cut to whole seconds would not compare
// equal.
constexpr std::uint64_t kNow = 1'700'000'000'123;

// Members are destroyed in reverse order: the router and `Setup` go before the servers they talk
// to and the folder they write in. Keep `root`, `host` and `cloud` declared ahead of them.
struct Fixture {
  base::testing::TempDir root;
  ModelHost host;
  HttpServer cloud;  // stands in for every cloud service
  // Shared with the lookup given to `Setup`, so a test can change a variable after opening and the
  // next lookup sees it.
  std::shared_ptr<std::map<std::string, std::string>> env = std::make_shared<std::map<std::string, std::string>>();
  std::shared_ptr<base::FakeClock> clock = std::make_shared<base::FakeClock>();
  std::shared_ptr<account_sync::ChangeCounter> changes = std::make_shared<account_sync::ChangeCounter>();
  std::shared_ptr<Setup> setup;
  std::optional<http::Router> router;
  // A packaged speech runtime with the stand-in worker, and the runtime's own reconcile loop, as the
  // application opens it; without it no worker is ever started.
  bool with_worker = false;

  explicit Fixture(bool worker = false) : with_worker(worker) {
    clock->set_unix_ms(kNow);
    // The build has to be in place before `reopen`, which opens the runtime on this folder.
    if (with_worker)
      local_stt::testing::SpeechRuntimeFolder::install_build(root / "runtime" / "cpu", SPEECH_WORKER_STANDIN_PATH,
                                                             WORKER_HOST_PATH, false);
    reopen();
  }

  // Opens everything again on the same folders. The router shares ownership of the `Setup`, so
  // both are let go first; otherwise the old runtime would still be alive while the new one opens
  // on its files.
  void reopen() {
    router.reset();
    setup.reset();
    Layout layout;
    layout.data_dir = root / "data";
    layout.state_dir = root / "state";
    layout.models_dir = root / "models";
    if (with_worker) {
      layout.runtime_dir = root / "runtime";
      // Only present: starting a worker converts nothing.
      layout.ffmpeg_path = root / "ffmpeg";
      EXPECT_TRUE(base::fs::write_file_atomically(*layout.ffmpeg_path, "converter").has_value());
    }
    // An unset variable gives nothing rather than an empty string, so callers can tell the two
    // apart.
    auto lookup = [env = env](const char* name) -> std::optional<std::string> {
      auto it = env->find(name);
      if (it == env->end()) return std::nullopt;
      return it->second;
    };
    // The keychain is new at each opening and keeps nothing across `reopen`; keys in these tests
    // come from `env`.
    auto keys = std::make_shared<credentials::Credentials>(layout.state_dir / "credentials", lookup,
                                                           std::make_shared<platform::KeychainFake>());
    // `validate` stays empty, so saves here skip the capability check and a local model is held
    // only against the catalogue below.
    Setup::Options options;
    options.env = lookup;
    options.clock = clock;
    options.changes = changes;
    options.runtime.reconcile_loop = with_worker;
    options.runtime.clock = base::system_clock();  // a real speech worker starts on real time
    // One server plays all providers, told apart by path: an OpenAI key test arrives at
    // `/v1/models`, a Gemini one at `/v1beta/models`.
    options.endpoints = {cloud.base_url() + "/v1", cloud.base_url() + "/v1beta", cloud.base_url() + "/xai",
                         cloud.base_url() + "/api/v1"};
    // The whole catalogue of these tests. It contains the default selection, and `whisper-huge` is
    // left out so that it can serve as the unknown model.
    std::vector<local_stt::catalog::ModelSpec> models = {host.row("whisper-large-v3-turbo", "turbo.bin", kSize),
                                                         host.row("whisper-tiny", "tiny.bin", kSize / 3)};
    setup = Setup::open_with(layout, keys, models, options).value();
    RouteState state;
    state.setup = setup;
    state.verifier = std::make_shared<const Setup::Verifier>([](transcription::ProviderId) { return false; });
    // The namespace is spelled out because plain `router` names the member inside this struct.
    router.emplace(desktop_settings::router(std::move(state)));
  }

  http::Response send(std::string method, std::string path, std::string body = "",
                      std::string content_type = "application/json") {
    return http::testing::send(*router, std::move(method), std::move(path), std::move(body), std::move(content_type));
  }
  base::json::Value data(const http::Response& response) {
    // EXPECT and not ASSERT, since ASSERT can only be used in a function returning void. The body
    // is printed with a wrong status, so the refusal can be read in the test log.
    EXPECT_EQ(response.status, 200) << response.body;
    return base::json::Value::parse(response.body).value("data", base::json::Value());
  }
  base::json::Value setup_view() { return data(send("GET", "/api/v1/setup")); }
  base::json::Value model_view(const std::string& id) {
    auto view = setup_view();
    for (const auto& m : view["models"])
      if (m["id"] == id) return m;
    // Null when no listed model has this id.
    return nullptr;
  }
  std::string read(const std::string& relative) { return base::fs::read_file(root / relative).value_or("<none>"); }
};

// A complete settings document whose languages are the reverse of the defaults (interface `he`,
// input `en`), so a saved document cannot be mistaken for a first run. The hint `Zed` is there to
// be looked for in the stored file. `extra` lands inside the `transcription` object, after
// `cleanup`, and must begin with a comma.
std::string settings_body(const std::string& provider, const std::string& model, const std::string& extra = "") {
  return R"({"api_version":"1","data":{"ui_language":"he","transcription":{"selection":{"provider":")" + provider +
         R"(","model":")" + model +
         R"("},"input_language":"en","output_language":{"mode":"preserve"},"vocabulary":{"hints":["Zed"],)"
         R"("corrections":[],"snippets":[]},"cleanup":{"mode":"off"})" +
         extra + "}}}";
}

// The message of an error answer. A body that is not JSON or has no `error` comes back in angle
// brackets, so a failed comparison shows what was really sent.
std::string error_message(const http::Response& response) {
  auto body = base::json::Value::parse(response.body, nullptr, false);
  if (body.is_discarded() || !body.contains("error")) return "<" + response.body + ">";
  return body["error"]["message"];
}

TEST(SettingsRoutes, FirstRunDefaultsThenASaveThatLastsAcrossARestart) {
  Fixture f;
  auto first = f.data(f.send("GET", "/api/v1/settings"));
  EXPECT_EQ(first["transcription"]["selection"]["provider"], "local");
  EXPECT_EQ(first["transcription"]["selection"]["model"], "whisper-large-v3-turbo");
  EXPECT_EQ(first["transcription"]["input_language"], "he");
  EXPECT_EQ(first["ui_language"], "en");
  EXPECT_EQ(f.setup_view()["first_run"], true);
  // The default model is shown as the selection but is not given to the runtime: nothing has been
  // saved yet, so nothing is wanted.
  EXPECT_EQ(f.setup->runtime()->desired(), std::nullopt);

  auto saved = f.data(f.send("PUT", "/api/v1/settings", settings_body("local", "whisper-tiny")));
  // The dictionary is never part of this document.
  EXPECT_EQ(saved["transcription"]["vocabulary"]["hints"].size(), 0u);
  EXPECT_EQ(f.read("state/settings.json").find("Zed"), std::string::npos);
  // One accepted save counts as one change.
  EXPECT_EQ(f.changes->local_changes(), 1u);
  EXPECT_EQ(f.setup->runtime()->desired(), "whisper-tiny");

  // From here the values can only come from `settings.json`, and the runtime's wanted model from
  // `open_with` handing it the saved choice.
  f.reopen();
  auto again = f.data(f.send("GET", "/api/v1/settings"));
  EXPECT_EQ(again, saved);
  EXPECT_EQ(f.setup_view()["first_run"], false);
  EXPECT_EQ(f.setup->runtime()->desired(), "whisper-tiny");
  auto tiny = f.model_view("whisper-tiny");
  // A model can be selected before its weights are there; the two are reported separately.
  EXPECT_EQ(tiny["selected"], true);
  EXPECT_EQ(tiny["weights"]["state"], "not_installed");
}

TEST(SettingsRoutes, RefusedSavesWriteNothing) {
  Fixture f;
  struct Case {
    const char* what;
    std::string body;
    std::string content_type;
    int status;
    std::string message;
  };
  const std::string bad_document = "Expected a version-one settings document.";
  std::string versioned = settings_body("local", "whisper-tiny");
  // The first `"1"` with its quotes is the version number, so only that changes and the rest of
  // the document stays valid.
  versioned.replace(versioned.find("\"1\""), 3, "\"2\"");
  const Case cases[] = {
      {"other version", versioned, "application/json", 400, bad_document},
      {"undeclared field", settings_body("local", "whisper-tiny", R"(,"extra":1)"), "application/json", 400,
       bad_document},
      {"plain text", settings_body("local", "whisper-tiny"), "text/plain", 400, bad_document},
      {"over the limit", std::string(70'000, ' ') + settings_body("local", "whisper-tiny"), "application/json", 400,
       bad_document},
      // Checked before the file is written, so a save never fails after taking effect.
      {"model outside the catalogue", settings_body("local", "whisper-huge"), "application/json", 400,
       "Unknown local model."},
  };
  // Each refusal must leave both the disk and the settings held in memory as they were, hence the
  // check of `first_run` next to that of the file.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto answer = f.send("PUT", "/api/v1/settings", c.body, c.content_type);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(error_message(answer), c.message);
    EXPECT_EQ(f.read("state/settings.json"), "<none>");
    EXPECT_TRUE(f.setup->first_run());
  }

  // A recording pins the runtime, whether or not the local model changes.
  {
    // The pin lasts until the end of this block, so both saves inside run during a recording.
    local_stt::managed::execution::CapturePin pin(f.setup->runtime());
    for (const char* model : {"whisper-tiny", "whisper-large-v3-turbo"}) {
      auto answer = f.send("PUT", "/api/v1/settings", settings_body("local", model));
      EXPECT_EQ(answer.status, 400);
      EXPECT_EQ(error_message(answer), "Finish recording before changing, importing or deleting models.");
    }
  }
  EXPECT_EQ(f.read("state/settings.json"), "<none>");
  // Passes now that the pin is gone. A cloud selection has no local model and the runtime wants
  // none either, so `save` takes its unchanged path, and `whisper-1` is not looked up in the local
  // catalogue.
  EXPECT_EQ(f.send("PUT", "/api/v1/settings", settings_body("openai", "whisper-1")).status, 200);
}

TEST(SetupRoutes, DownloadToInstalledThenDeleteAndBusyWhileDownloading) {
  Fixture f;
  f.host.serve("turbo.bin", HostedFile(kSize));
  // Holds the tiny download after 1,000 of its 100,000 bytes, so that it is certainly still
  // running when the delete is tried.
  auto stall = std::make_shared<base::testing::Stall>();
  HostedFile slow(kSize / 3);
  slow.stall = stall;
  slow.stall_after_bytes = 1000;
  f.host.serve("tiny.bin", slow);
  // Far longer than the test, so the runtime does not give up on the held transfer by itself.
  f.setup->runtime()->set_download_stall(std::chrono::hours(1));

  auto started = f.data(f.send("POST", "/api/v1/setup/models/whisper-large-v3-turbo/download"));
  // The request only starts the download; the state is read after it has ended.
  f.setup->runtime()->wait_downloads();
  auto turbo = f.model_view("whisper-large-v3-turbo");
  EXPECT_EQ(turbo["weights"]["state"], "installed") << turbo.dump();
  EXPECT_EQ(turbo["weights"]["origin"], "download");
  EXPECT_NE(f.read("state/models.json").find("whisper-large-v3-turbo"), std::string::npos);

  // While another model downloads, a delete waits: 409 with the retry hint.
  f.data(f.send("POST", "/api/v1/setup/models/whisper-tiny/download"));
  // Without this wait the view could be read before the transfer has begun.
  stall->wait_reached();
  EXPECT_EQ(f.model_view("whisper-tiny")["weights"]["state"], "downloading");
  auto busy = f.send("POST", "/api/v1/setup/models/whisper-large-v3-turbo/delete");
  EXPECT_EQ(busy.status, 409);
  EXPECT_EQ(busy.headers.get("retry-after"), "30");
  // The refused delete must not have touched the file.
  EXPECT_TRUE(base::fs::is_present(f.root / "models" / "turbo.bin").value());

  f.data(f.send("POST", "/api/v1/setup/models/whisper-tiny/cancel"));
  // The cancelled download has to end while the server is still holding it back; released earlier,
  // it could run to completion instead.
  f.setup->runtime()->wait_downloads();
  stall->release();
  auto tiny = f.model_view("whisper-tiny");
  // A cancelled download is shown as failed, with the reason in `error`.
  EXPECT_EQ(tiny["weights"]["state"], "failed");
  EXPECT_EQ(tiny["weights"]["error"], "download_canceled");

  // The same request that was refused with 409 now succeeds. The file and its entry in
  // `models.json` must both be gone.
  auto deleted = f.data(f.send("POST", "/api/v1/setup/models/whisper-large-v3-turbo/delete"));
  EXPECT_FALSE(base::fs::is_present(f.root / "models" / "turbo.bin").value());
  EXPECT_EQ(f.read("state/models.json").find("whisper-large-v3-turbo"), std::string::npos);
  EXPECT_EQ(f.model_view("whisper-large-v3-turbo")["weights"]["state"], "not_installed");
  // Deleting the cancelled one takes its partial file too.
  f.data(f.send("POST", "/api/v1/setup/models/whisper-tiny/delete"));
  EXPECT_FALSE(base::fs::is_present(f.root / "models" / "tiny.bin.part").value());
}

TEST(SetupRoutes, ALocalModelChosenInTheSettingsShowsItsWorkerReady) {
  Fixture f(true);
  f.host.serve("tiny.bin", HostedFile(kSize / 3));
  f.data(f.send("POST", "/api/v1/setup/models/whisper-tiny/download"));
  f.setup->runtime()->wait_downloads();
  // Saving the choice is all that is asked for: the runtime's own loop then starts the worker. The
  // weights were downloaded first, so they are ready for it.
  ASSERT_EQ(f.send("PUT", "/api/v1/settings", settings_body("local", "whisper-tiny")).status, 200);

  auto ready = [](const local_stt::managed::WorkerState& s) {
    return std::holds_alternative<local_stt::managed::worker::Ready>(s);
  };
  // The deadline is on the system clock because the runtime runs on it too; the fixture's fake
  // clock stands still and would never reach one.
  auto state = local_stt::testing::wait_for_worker(*f.setup->runtime(), ready,
                                                   base::system_clock()->now() + base::testing::kWait);
  // The wait can end at its deadline with another state, so the result is tested again and
  // printed.
  ASSERT_TRUE(ready(state)) << base::json::to_text(state);
  auto worker = f.setup_view()["runtime"]["worker"];
  EXPECT_EQ(worker["state"], "ready") << worker.dump();
  EXPECT_EQ(worker["model"], "whisper-tiny");
  EXPECT_EQ(worker["device"], "CPU");

  // Stopping through the routes takes the worker down again. Right after the worker became ready
  // the runtime's reconcile pass may still hold its maintenance lock: the stop is then refused as
  // a conflict to retry, and asked again, as when_free does for the runtime's own calls.
  auto stopped = f.send("POST", "/api/v1/setup/runtime/stop");
  // Only this one conflict is retried. Another 409 leaves the loop and is reported by `data`
  // below.
  while (stopped.status == 409 && stopped.body.find("\"idempotency_conflict\"") != std::string::npos) {
    std::this_thread::yield();
    stopped = f.send("POST", "/api/v1/setup/runtime/stop");
  }
  f.data(stopped);
  auto idle = [](const local_stt::managed::WorkerState& s) {
    return std::holds_alternative<local_stt::managed::worker::Idle>(s);
  };
  // Waited for, not read at once, since the worker is stopped in the background.
  EXPECT_TRUE(idle(local_stt::testing::wait_for_worker(*f.setup->runtime(), idle,
                                                       base::system_clock()->now() + base::testing::kWait)));
  EXPECT_EQ(f.setup_view()["runtime"]["worker"]["state"], "idle");
}

// The cases sit just outside what is accepted. A dot, or 65 letters where 64 are allowed, fails on
// the form of the id; `whisper-huge` is well formed but not in the catalogue, and gets the same
// message. With `Download` both the model and the action are wrong and the action is the one
// reported. Names are compared with their case, `local` is no cloud provider, and a bare `"gpu"`
// lacks the envelope. The last case names a real provider and gets as far as finding no key.
TEST(SetupRoutes, ActionRefusals) {
  Fixture f;
  struct Case {
    const char* method;
    std::string path;
    std::string body;
    int status;
    std::string message;
  };
  const std::string unknown_model = "Unknown local model.";
  const Case cases[] = {
      {"POST", "/api/v1/setup/models/whisper.tiny/download", "", 400, unknown_model},
      {"POST", "/api/v1/setup/models/" + std::string(65, 'a') + "/download", "", 400, unknown_model},
      {"POST", "/api/v1/setup/models/whisper-huge/delete", "", 400, unknown_model},
      {"POST", "/api/v1/setup/models/whisper-huge/Download", "", 400, "Unknown model action."},
      {"POST", "/api/v1/setup/runtime/restart", "", 400, "Unknown runtime action."},
      {"PUT", "/api/v1/setup/execution", R"({"api_version":"1","data":"GPU"})", 400,
       "Choose automatic, cpu or gpu execution."},
      {"PUT", "/api/v1/setup/execution", R"("gpu")", 400, "Choose automatic, cpu or gpu execution."},
      {"POST", "/api/v1/setup/cloud/local/test", "", 400, "Unknown cloud provider."},
      {"POST", "/api/v1/setup/cloud/OpenAI/test", "", 400, "Unknown cloud provider."},
      {"POST", "/api/v1/setup/cloud/openai/test", "", 503, "No provider key is stored, so there is nothing to check."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " " + c.body);
    auto answer = f.send(c.method, c.path, c.body);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(error_message(answer), c.message);
  }
}

// Runs without a worker, so what is checked is the model the runtime wants. Stop clears it and
// retry brings it back without another save.
TEST(SetupRoutes, ExecutionChoiceAndStop) {
  Fixture f;
  auto view = f.data(f.send("PUT", "/api/v1/setup/execution", R"({"api_version":"1","data":"cpu"})"));
  EXPECT_EQ(view["runtime"]["execution"]["requested"], "cpu");
  // The file holds the bare JSON string, without the envelope the request came in.
  EXPECT_EQ(f.read("state/execution.json"), R"("cpu")");
  ASSERT_EQ(f.send("PUT", "/api/v1/settings", settings_body("local", "whisper-tiny")).status, 200);
  f.data(f.send("POST", "/api/v1/setup/runtime/stop"));
  EXPECT_EQ(f.setup->runtime()->desired(), std::nullopt);
  f.data(f.send("POST", "/api/v1/setup/runtime/retry"));
  EXPECT_EQ(f.setup->runtime()->desired(), "whisper-tiny");
}

TEST(SetupRoutes, KeyTestOutcomesShowOnlyForTheTestedKey) {
  Fixture f;
  (*f.env)["OPENAI_API_KEY"] = "sk-first-key";
  (*f.env)["GEMINI_API_KEY"] = "gm-key";
  struct Case {
    int status;
    const char* outcome;
  };
  // All three are successful answers of the route; the result of the test is in `outcome`. A 404
  // says nothing about the key, so it counts as `unreachable` and not as `rejected`.
  for (auto c : {Case{200, "accepted"}, Case{401, "rejected"}, Case{404, "unreachable"}}) {
    SCOPED_TRACE(c.status);
    f.cloud.reply("GET", "/v1/models", make_reply(c.status, "{}"));
    // Gives every round its own time, ending in 323, 524 and 527, so a record left from the round
    // before would show.
    f.clock->set_unix_ms(kNow + c.status);
    auto view = f.data(f.send("POST", "/api/v1/setup/cloud/openai/test"));
    EXPECT_EQ(view["cloud"][0]["provider"], "openai");
    EXPECT_EQ(view["cloud"][0]["check"]["outcome"], c.outcome);
    EXPECT_EQ(view["cloud"][0]["check"]["checked_at_ms"], kNow + c.status);
  }
  auto sent = f.cloud.requests().back();
  EXPECT_EQ(sent.header("authorization"), "Bearer sk-first-key");

  // Gemini carries its key in its own header and nothing else.
  f.cloud.reply("GET", "/v1beta/models", make_reply(200, "{}"));
  auto view = f.data(f.send("POST", "/api/v1/setup/cloud/gemini/test"));
  EXPECT_EQ(view["cloud"][1]["check"]["outcome"], "accepted");
  sent = f.cloud.requests().back();
  EXPECT_EQ(sent.header("x-goog-api-key"), "gm-key");
  EXPECT_EQ(sent.header("authorization"), std::nullopt);

  // Another key hides the record; the old key brings it back.
  (*f.env)["OPENAI_API_KEY"] = "sk-second-key";
  // The record is hidden, not dropped: it is compared with the key in force each time the view is
  // built.
  EXPECT_TRUE(f.setup_view()["cloud"][0]["check"].is_null());
  (*f.env)["OPENAI_API_KEY"] = "sk-first-key";
  // The outcome of the last round above, the 404, since each test replaces the record before it.
  EXPECT_EQ(f.setup_view()["cloud"][0]["check"]["outcome"], "unreachable");
  // A service that cannot be reached is an outcome too, never an error answer.
  base::testing::ClosedPort closed;
  // Calls the check directly, without routes or `Setup`; nothing listens on the port, so the
  // connection itself fails.
  EXPECT_EQ(cloud_check::run(transcription::ProviderId::openai, "k", "http://127.0.0.1:" + std::to_string(closed.port())),
            CheckOutcome::unreachable);
}

}  // namespace
}  // namespace desktop_settings
