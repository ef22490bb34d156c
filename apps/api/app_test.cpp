#include "apps/api/app.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>

#include "apps/api/http/answer.h"
#include "apps/api/jobs/pipeline_fixture.h"
#include "apps/api/jobs/routes.h"
#include "apps/api/language/catalog.h"
#include "apps/api/recordings/pipeline.h"
#include "apps/api/recordings/test_support.h"
#include "apps/api/security_headers/apply.h"
#include "apps/api/transcription/envelope.h"

namespace {

using http::Request;
using http::Response;

const std::vector<std::pair<std::string, std::string>> kSecurityHeaders = {
    {"cache-control", "no-store"},
    {"x-content-type-options", "nosniff"},
    {"content-security-policy",
     "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; font-src 'self'; "
     "media-src 'self' blob:; connect-src 'self' blob:; object-src 'none'; base-uri 'none'; form-action 'self'; "
     "frame-src 'self'; frame-ancestors 'self'"},
    {"x-frame-options", "SAMEORIGIN"},
    {"referrer-policy", "no-referrer"},
    {"permissions-policy", "microphone=(self), camera=(), geolocation=()"},
};

// Sets process environment variables for one test and restores them afterwards.
class ScopedEnv {
 public:
  void set(const std::string& name, const std::string& value) {
    remember(name);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  ~ScopedEnv() {
    for (auto& [name, old] : saved_)
      old ? ::setenv(name.c_str(), old->c_str(), 1) : ::unsetenv(name.c_str());
  }

 private:
  void remember(const std::string& name) {
    if (saved_.count(name)) return;
    const char* v = std::getenv(name.c_str());
    saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

using recordings::testing::make_temp_dir;

// Any router built here may open the process-wide pipeline, which stays open for the rest of the
// program. Its data and state folders are set, before the first test, to a folder of this program
// alone, so no test ever reads or writes the user's own data under HOME.
class PrivateFolders : public ::testing::Environment {
 public:
  void SetUp() override {
    root_ = make_temp_dir("pz-app");
    ASSERT_FALSE(root_.empty());
    ::setenv("QUILLO_DATA_DIR", (root_ / "data").c_str(), 1);
    ::setenv("QUILLO_STATE_DIR", (root_ / "state").c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  static const std::filesystem::path& root() { return root_; }

 private:
  static inline std::filesystem::path root_;
};
[[maybe_unused]] ::testing::Environment* const kPrivateFolders =
    ::testing::AddGlobalTestEnvironment(new PrivateFolders);

Response send(const http::Router& router, std::string method, std::string path,
              std::vector<std::pair<std::string, std::string>> headers = {}, std::string body = "") {
  Request r;
  r.method = std::move(method);
  r.path = std::move(path);
  for (auto& [k, v] : headers) r.headers.add(k, v);
  r.body = http::buffer_body(std::move(body));
  return router.handle(r);
}

void expect_security_headers(const Response& r) {
  ASSERT_GE(r.headers.items().size(), kSecurityHeaders.size());
  std::vector<std::pair<std::string, std::string>> tail(r.headers.items().end() - kSecurityHeaders.size(),
                                                        r.headers.items().end());
  EXPECT_EQ(tail, kSecurityHeaders);
}

TEST(App, RouteTableHoldsTheFiftyRoutes) {
  ScopedEnv env;
  // Each route's answer comes from a router built once; the table itself is checked here.
  auto router = app("unused-desktop-web-root");
  auto routes = router->routes();
  EXPECT_EQ(routes.size(), 50u);
  std::set<std::pair<std::string, std::string>> unique(routes.begin(), routes.end());
  EXPECT_EQ(unique.size(), 50u);
  EXPECT_EQ(routes.front(), (std::pair<std::string, std::string>{"GET", "/api/v1/health"}));
  EXPECT_TRUE(unique.count({"PATCH", "/api/v1/recordings/{id}/upload"}));
  EXPECT_TRUE(unique.count({"POST", "/api/v1/setup/cloud/{provider}/test"}));
  EXPECT_TRUE(unique.count({"GET", "/api/v1/modes/export"}));
}

TEST(App, HealthAnswersWithSecurityHeaders) {
  auto router = app("unused-desktop-web-root");
  for (std::string path : {"/api/v1/health"}) {
    Request r;
    r.method = "GET";
    r.path = path;
    r.query = "verbose=1&x";
    auto answer = router->handle(r);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, R"({"service":"vantel-quillo-api","status":"ok","version":"0.1.0"})");
    ASSERT_EQ(answer.headers.items().size(), 7u);
    EXPECT_EQ(answer.headers.items()[0], (std::pair<std::string, std::string>{"content-type", "application/json"}));
    expect_security_headers(answer);
  }
  auto head = send(*router, "HEAD", "/api/v1/health");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.headers.get("content-type"), "application/json");
  EXPECT_TRUE(head.body.empty());
}

TEST(App, MethodNotAllowedAndFallbackAnswers) {
  auto router = app("unused-desktop-web-root");
  struct Case {
    std::string method, path;
    int status;
    std::string allow;
  };
  const Case cases[] = {
      {"POST", "/api/v1/health", 405, "GET,HEAD"},
      {"GET", "/api/v1/nothing-here", 404, ""},
      {"HEAD", "/api/v1/nothing-here", 404, ""},
      {"DELETE", "/api/v1/nothing-here", 405, "GET,HEAD"},
      {"PUT", "/api/v1/recordings/abc/upload", 405, "POST,PATCH"},
      {"GET", "/api/v1/jobs/abc/processing/", 404, ""},
  };
  for (const auto& c : cases) {
    auto answer = send(*router, c.method, c.path);
    EXPECT_EQ(answer.status, c.status) << c.method << " " << c.path;
    EXPECT_EQ(answer.headers.get("allow"), c.allow) << c.method << " " << c.path;
    EXPECT_TRUE(answer.body.empty());
    expect_security_headers(answer);
  }
}

TEST(App, NoCrossOriginHeaders) {
  auto router = app("unused-desktop-web-root");
  for (std::string path : {"/api/v1/health", "/api/v1/settings", "/elsewhere"}) {
    auto answer = send(*router, "OPTIONS", path,
                       {{"origin", "https://example.invalid"}, {"access-control-request-method", "PUT"}});
    EXPECT_EQ(answer.status, 405) << path;
    for (const auto& [name, value] : answer.headers.items()) EXPECT_FALSE(name.starts_with("access-control-")) << name;
  }
}

TEST(App, RoutesOfOwnersNotYetBuiltAnswerNotImplemented) {
  auto router = app("unused-desktop-web-root");
  auto answer = send(*router, "POST", "/api/v1/batches/0f8fad5b-d9cb-469f-a165-70867728950e/start");
  EXPECT_EQ(answer.status, 501);
  EXPECT_EQ(answer.body,
            R"({"api_version":"1","error":{"code":"not_implemented","message":"This operation is not available in this build.","retryable":false}})");
  expect_security_headers(answer);
}

TEST(App, StaticFilesAreServedBelowTheRootOnly) {
  auto dir = make_temp_dir("pz-app-static");
  ASSERT_FALSE(dir.empty());
  auto root = dir / "web";
  std::filesystem::create_directories(root / "assets");
  { std::ofstream(root / "assets" / "page.html") << "<p>hi</p>"; }
  { std::ofstream(dir / "secret") << "secret"; }
  auto router = app(root);
  auto page = send(*router, "GET", "/assets/page.html");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, "<p>hi</p>");
  EXPECT_EQ(page.headers.get("content-type"), "text/html");
  auto escape = send(*router, "GET", "/../secret");
  EXPECT_EQ(escape.status, 404);
  EXPECT_TRUE(escape.body.empty());
  std::filesystem::remove_all(dir);
}

TEST(App, LanguagePresetsAnswerTheCatalogue) {
  auto router = app("unused-desktop-web-root");
  auto answer = send(*router, "GET", "/api/v1/language-presets");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.headers.get("content-type"), "application/json");
  EXPECT_EQ(answer.body, language::presets_body());
  EXPECT_TRUE(answer.body.starts_with(R"({"api_version":"1","data":{)")) << answer.body.substr(0, 80);
  expect_security_headers(answer);
}

// Without cloud providers the process-wide pipeline has none: the list is empty, and opening it
// created the data folder set for this program.
TEST(App, ProviderListComesFromTheProcessWidePipeline) {
  auto router = app("unused-desktop-web-root");
  auto answer = send(*router, "GET", "/api/v1/providers");
  EXPECT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(answer.body, R"({"providers":[]})");
  EXPECT_TRUE(std::filesystem::exists(PrivateFolders::root() / "data" / "quillo.lock"));
}

TEST(App, BadLimitVariableAnswersEveryRequestWithoutLayers) {
  struct Case {
    std::string name, value;
    int status;
    std::string message;
    std::string retry_after;
  };
  const Case cases[] = {
      {"QUILLO_UPLOAD_CONCURRENCY", "0", 400, "QUILLO_UPLOAD_CONCURRENCY must be a positive integer.", ""},
      {"QUILLO_MAX_JOBS", " 7", 400, "QUILLO_MAX_JOBS must be a positive integer.", ""},
      {"QUILLO_WORK_TIMEOUT_SECONDS", "86401", 400,
       "Idle/work timeouts must be integers between 1 and 86400 seconds.", ""},
      {"QUILLO_MAX_UPLOAD_BYTES", "0", 429, "Invalid QUILLO_MAX_UPLOAD_BYTES configuration.", "30"},
  };
  for (const auto& c : cases) {
    ScopedEnv env;
    env.set(c.name, c.value);
    auto router = app("unused-desktop-web-root");
    for (auto [method, path] : std::initializer_list<std::pair<const char*, const char*>>{
             {"GET", "/api/v1/health"}, {"POST", "/api/v1/transcriptions"}, {"DELETE", "/nowhere"}}) {
      auto answer = send(*router, method, path);
      EXPECT_EQ(answer.status, c.status) << c.name << " " << path;
      EXPECT_NE(answer.body.find("\"message\":\"" + c.message + "\""), std::string::npos) << answer.body;
      EXPECT_EQ(answer.headers.get("retry-after"), c.retry_after);
      EXPECT_FALSE(answer.headers.has("cache-control")) << c.name;
    }
  }
}

TEST(SecurityHeaders, ReplaceWhatHandlersSetAndKeepStatusAndBody) {
  Response r{418, {}, "tea"};
  r.headers.set("cache-control", "max-age=60");
  r.headers.set("x-frame-options", "DENY");
  r.headers.set("x-other", "kept");
  auto out = security_headers::apply(std::move(r));
  EXPECT_EQ(out.status, 418);
  EXPECT_EQ(out.body, "tea");
  EXPECT_EQ(out.headers.items().size(), 7u);
  EXPECT_EQ(out.headers.items()[0].first, "x-other");
  expect_security_headers(out);
}

TEST(ProviderList, ObjectsKeepListOrderWithSortedKeys) {
  using transcription::ExecutionLocation;
  using transcription::ProviderId;
  std::vector<ProviderFacts> facts = {
      {ProviderId::gemini, ExecutionLocation::cloud, true, false},
      {ProviderId::openai, ExecutionLocation::cloud, false, false},
      {ProviderId::local, ExecutionLocation::self_hosted_server, true, false},
      {ProviderId::openrouter, ExecutionLocation::cloud, true, true},
  };
  auto no_env = [](const char*) -> std::optional<std::string> { return std::nullopt; };
  LocalRuntimeView runtime{"whisper-small", base::json::Value{{"state", "idle"}}};
  EXPECT_EQ(provider_list_json(facts, no_env, runtime),
            R"({"providers":[)"
            R"({"available":false,"configured":true,"execution_location":"cloud","id":"gemini","models":["gemini-3.8-flash"],"name":"Gemini","runtime":null,"status":"unverified"},)"
            R"({"available":false,"configured":false,"execution_location":"cloud","id":"openai","models":["gpt-transcribe","gpt-4o-transcribe","gpt-4o-mini-transcribe","whisper-1"],"name":"OpenAI","runtime":null,"status":"not_configured"},)"
            R"({"available":false,"configured":true,"execution_location":"self_hosted_server","id":"local","models":["whisper-small"],"name":"Local model","runtime":{"state":"idle"},"status":"not_ready"},)"
            R"({"available":true,"configured":true,"execution_location":"cloud","id":"openrouter","models":[],"name":"OpenRouter","runtime":null,"status":"available"}]})");
}

TEST(ProviderList, SelfHostedServerNamesOnlyAllowedModels) {
  using transcription::ExecutionLocation;
  using transcription::ProviderId;
  std::vector<ProviderFacts> local = {{ProviderId::local, ExecutionLocation::self_hosted_server, true, true}};
  LocalRuntimeView runtime{"whisper-small", base::json::Value{{"state", "idle"}}};
  struct Case {
    std::optional<std::string> model;
    std::string models;
  };
  const Case cases[] = {{"whisper-tiny", R"(["whisper-tiny"])"}, {"whisper-small", "[]"}, {std::nullopt, "[]"}};
  for (const auto& c : cases) {
    auto env = [&](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == "QUILLO_LOCAL_STT_URL") return "http://127.0.0.1:9000";
      if (std::string_view(name) == "QUILLO_LOCAL_STT_MODEL") return c.model;
      return std::nullopt;
    };
    auto json = provider_list_json(local, env, runtime);
    EXPECT_NE(json.find(R"("models":)" + c.models + R"(,"name":"Local model","runtime":null,"status":"available")"),
              std::string::npos)
        << json;
  }
}

// The road of one dictation through a router, request by request: a multipart upload of the
// recording, the transcription request (again with the same key, then the same key with other
// options), polling the job until it ends, and the history deletion.
class Road {
 public:
  Road(const http::Router& router, base::sync::Broadcast<transcription::Job>::Receiver receiver)
      : router_(router), receiver_(std::move(receiver)) {}

  void upload() {
    auto m = recordings::testing::metadata(70'000);
    m.mime_type = "audio/wav";
    recording = m.id;
    auto body = "--b0\r\nContent-Disposition: form-data; name=\"metadata\"\r\n\r\n" + transcription::envelope_text(m) +
                "\r\n--b0\r\nContent-Disposition: form-data; name=\"audio\"\r\n\r\n" +
                recordings::testing::pattern(70'000) + "\r\n--b0--\r\n";
    auto created = send(router_, "POST", "/api/v1/recordings",
                        {{"content-type", "multipart/form-data; boundary=b0"}}, std::move(body));
    ASSERT_EQ(created.status, 201) << created.body;
  }

  void submit() {
    request = jobs::testing::request_for(recording);
    auto created = post_job(request);
    ASSERT_EQ(created.status, 202) << created.body;
    job_id = data_of(created)["id"].get<std::string>();
    EXPECT_EQ(data_of(created)["status"]["state"], "queued");
    auto again = post_job(request);
    EXPECT_EQ(again.status, 202);
    EXPECT_EQ(data_of(again)["id"], job_id);
    auto other = request;
    other.options.selection.model = "another-model";
    auto conflict = post_job(other);
    EXPECT_EQ(conflict.status, 409);
    EXPECT_NE(conflict.body.find("Idempotency key belongs to different options"), std::string::npos);
  }

  base::json::Value finish() {
    return jobs::testing::poll_until_finished([&] { return send(router_, "GET", "/api/v1/jobs/" + job_id); },
                                              receiver_);
  }

  Response delete_history() { return send(router_, "DELETE", "/api/v1/history"); }

  base::Uuid recording;
  transcription::TranscriptionRequest request;
  std::string job_id;

 private:
  Response post_job(const transcription::TranscriptionRequest& r) {
    return send(router_, "POST", "/api/v1/transcriptions", {{"content-type", "application/json"}},
                transcription::envelope_text(r));
  }
  static base::json::Value data_of(const Response& r) { return base::json::Value::parse(r.body)["data"]; }

  const http::Router& router_;
  base::sync::Broadcast<transcription::Job>::Receiver receiver_;
};

// The application router in this process, on the data folder set for the program: without cloud
// providers the job ends as the pipeline ends a job for a provider it does not have.
TEST(AppRoad, WithoutProvidersTheJobFailsAsUnregisteredAndHistoryGoes) {
  auto pipeline = jobs::runtime::runtime();
  ASSERT_TRUE(pipeline.has_value()) << pipeline.error().message;
  auto router = app("unused-desktop-web-root");
  Road road(*router, (*pipeline)->jobs()->subscribe());
  ASSERT_NO_FATAL_FAILURE(road.upload());
  ASSERT_NO_FATAL_FAILURE(road.submit());
  auto job = road.finish();
  EXPECT_EQ(job["status"]["state"], "failed");
  EXPECT_EQ(job["status"]["error"]["code"], "provider_unavailable");
  EXPECT_EQ(job["status"]["error"]["message"],
            "Selected provider is not registered; select another provider to retry saved audio.");

  auto deleted = road.delete_history();
  EXPECT_EQ(deleted.status, 200);
  EXPECT_EQ(deleted.body, R"({"deleted_jobs":1,"deleted_recordings":1})");
  expect_security_headers(deleted);
  EXPECT_EQ(send(*router, "GET", "/api/v1/jobs/" + road.job_id).status, 404);
  EXPECT_EQ(send(*router, "GET", "/api/v1/recordings/" + road.recording.to_string()).status, 404);
}

// The successful road needs a provider, which the application's own pipeline does not have yet:
// the same routers and layers are built here over a pipeline opened with a scripted provider. The
// worker starts only after the refusal, so the job is certainly unfinished when history deletion
// is asked for.
TEST(AppRoad, ScriptedProviderTranscribesAndHistoryWaitsForTheJob) {
  auto dir = make_temp_dir("pz-app-road");
  ASSERT_FALSE(dir.empty());
  auto provider = std::make_shared<jobs::testing::ScriptedProvider>();
  auto opened = jobs::runtime::Pipeline::open_shared(dir / "data", {provider}, dir / "state/modes", {}, 1 << 20);
  ASSERT_TRUE(opened.has_value()) << opened.error().message;
  auto pipeline = *opened;
  http::Router router = recordings::routes_with_pipeline(pipeline);
  router.merge(jobs::routes_with_pipeline(pipeline));
  router.route("DELETE", "/api/v1/history", [pipeline](Request& r) { return jobs::delete_history(pipeline, r); });
  apply_layers(router, limits::http::Admission::create({}, 1 << 20, true));

  Road road(router, pipeline->jobs()->subscribe());
  ASSERT_NO_FATAL_FAILURE(road.upload());
  ASSERT_NO_FATAL_FAILURE(road.submit());
  auto refused = road.delete_history();
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(refused.headers.get("retry-after"), "30");
  EXPECT_NE(refused.body.find("Wait for transcription to finish before deleting history."), std::string::npos);

  pipeline->start_worker();
  auto job = road.finish();
  EXPECT_EQ(job["status"]["state"], "succeeded");
  EXPECT_EQ(job["status"]["result"]["transcript"]["raw_text"], "words of " + road.recording.to_string());
  EXPECT_EQ(provider->calls(), 1);

  auto deleted = road.delete_history();
  EXPECT_EQ(deleted.status, 200);
  EXPECT_EQ(deleted.body, R"({"deleted_jobs":1,"deleted_recordings":1})");
  pipeline.reset();
  std::filesystem::remove_all(dir);
}

}  // namespace
