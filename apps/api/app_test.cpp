/*
 * Sends hand-built requests straight into the router's handle() and compares status, headers and
 * body with literal text, so the wire format is pinned byte for byte in many places. Most tests
 * create a TestService with its own temporary folders, take a router from it and go through
 * send(); expect_security_headers() then checks what the outermost layer added. The dictation flow
 * needs several requests in a fixed order, so Road carries the ids from upload() to submit() to
 * finish(). One road test builds its router by hand over a pipeline with a scripted provider, and
 * the provider list tests call provider_list_json() without any router.
 */
#include "apps/api/app.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>

#include "apps/api/desktop_settings/catalog.h"
#include "apps/api/http/answer.h"
#include "apps/api/jobs/pipeline_fixture.h"
#include "apps/api/jobs/routes.h"
#include "apps/api/language/catalog.h"
#include "apps/api/local_stt/managed/model_host_fake.h"
#include "apps/api/providers/provider_fake.h"
#include "apps/api/recording_routes.h"
#include "apps/api/recordings/test_support.h"
#include "apps/api/security_headers/apply.h"
#include "apps/api/transcription/envelope.h"
#include "base/clock_fake.h"
#include "base/json/document.h"
#include "base/testing/http_server.h"
#include "base/testing/temp_dir.h"

namespace {

using http::Request;
using http::Response;

// The order matters as much as the values: expect_security_headers() compares this list, in
// sequence, with the last entries of an answer. Adding a header here also changes the totals of 7
// checked in the tests, which are these six plus one header from the handler.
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


// One test's own service: private data and state folders, the given variables and a clock, so
// nothing reads the process environment or the user's data under HOME.
class TestService {
 public:
  // The folders are filled in within the constructor body because they depend on `dir`, which is
  // already built by then. A test that passes a FakeClock gets it back from its pipeline's
  // clock().
  explicit TestService(std::map<std::string, std::string> variables = {},
                       std::shared_ptr<base::Clock> clock = base::system_clock()) {
    // try_emplace leaves a value the caller passed untouched. That is how a test can point a
    // second service at another service's data folder while keeping a state folder of its own.
    variables.try_emplace("QUILLO_DATA_DIR", (dir / "data").string());
    variables.try_emplace("QUILLO_STATE_DIR", (dir / "state").string());
    // Just the first clock can be replaced by a test. The last argument stays the system clock
    // even when the first is a FakeClock that does not move by itself.
    service = api::Service::create(api::Config::from(std::move(variables)), std::move(clock), base::system_clock());
  }
  // Builds a new router on each call, over the same service. The default root is a relative folder
  // that no test creates, so a GET outside the known routes finds no file and ends as 404. The
  // router shares ownership of the service, so resetting `service` alone does not destroy it while
  // a router is alive.
  std::shared_ptr<const http::Router> router(const std::filesystem::path& root = "unused-desktop-web-root") {
    return app(service, root);
  }

  // Declared before `service` on purpose: members are destroyed in reverse order, so this object's
  // hold on the service is released before the folder object goes.
  base::testing::TempDir dir;
  std::shared_ptr<api::Service> service;
};

// The path is stored as given and is not split at a question mark. A test that needs a query has
// to fill Request::query itself, as the health test does.
Response send(const http::Router& router, std::string method, std::string path,
              std::vector<std::pair<std::string, std::string>> headers = {}, std::string body = "") {
  Request r;
  r.method = std::move(method);
  r.path = std::move(path);
  for (auto& [k, v] : headers) r.headers.add(k, v);
  r.body = http::buffer_body(std::move(body));
  return router.handle(r);
}

// Checks the tail rather than the whole list, because handlers put differing headers in front. It
// therefore also requires that the layer places its headers after the handler's, in the order of
// kSecurityHeaders.
void expect_security_headers(const Response& r) {
  // Guards the iterator arithmetic below: with fewer than six headers, end() minus six would point
  // before the start of the list. A failed ASSERT leaves this helper but not the test that called
  // it.
  ASSERT_GE(r.headers.items().size(), kSecurityHeaders.size());
  std::vector<std::pair<std::string, std::string>> tail(r.headers.items().end() - kSecurityHeaders.size(),
                                                        r.headers.items().end());
  EXPECT_EQ(tail, kSecurityHeaders);
}

TEST(App, RouteTableHoldsTheFiftyRoutes) {
  // Each route's answer comes from a router built once; the table itself is checked here.
  TestService env;
  auto router = env.router();
  auto routes = router->routes();
  EXPECT_EQ(routes.size(), 50u);
  std::set<std::pair<std::string, std::string>> unique(routes.begin(), routes.end());
  // A set drops repeats, so a list of 50 with a set of 49 would mean that one pair of method and
  // path is registered twice.
  EXPECT_EQ(unique.size(), 50u);
  EXPECT_EQ(routes.front(), (std::pair<std::string, std::string>{"GET", "/api/v1/health"}));
  EXPECT_TRUE(unique.count({"PATCH", "/api/v1/recordings/{id}/upload"}));
  EXPECT_TRUE(unique.count({"POST", "/api/v1/setup/cloud/{provider}/test"}));
  EXPECT_TRUE(unique.count({"GET", "/api/v1/modes/export"}));
}

TEST(App, HealthAnswersWithSecurityHeaders) {
  TestService env;
  auto router = env.router();
  for (std::string path : {"/api/v1/health"}) {
    Request r;
    r.method = "GET";
    r.path = path;
    // A query with a valueless parameter must affect neither the choice of route nor the body.
    r.query = "verbose=1&x";
    auto answer = router->handle(r);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, R"({"service":"vantel-quillo-api","status":"ok","version":"0.1.0"})");
    // One content-type from the handler plus the six security headers.
    ASSERT_EQ(answer.headers.items().size(), 7u);
    EXPECT_EQ(answer.headers.items()[0], (std::pair<std::string, std::string>{"content-type", "application/json"}));
    expect_security_headers(answer);
  }
  // No HEAD route has to be registered for this: the GET route answers, with the same status and
  // content type but with the body dropped.
  auto head = send(*router, "HEAD", "/api/v1/health");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.headers.get("content-type"), "application/json");
  EXPECT_TRUE(head.body.empty());
}

TEST(App, MethodNotAllowedAndFallbackAnswers) {
  TestService env;
  auto router = env.router();
  struct Case {
    std::string method, path;
    int status;
    std::string allow;
  };
  // A known path with the wrong method gives 405 and lists what the path accepts; HEAD appears
  // there only alongside GET, hence plain "POST,PATCH" for the upload route. An unknown path
  // reaches the static-file fallback, which accepts GET and HEAD: those find no file and give 404,
  // while DELETE gives 405. The last row shows that a trailing slash makes a different path, which
  // falls through to the fallback as well.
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
    // An absent header reads as an empty string, so the 404 rows also check that no Allow value is
    // sent.
    EXPECT_EQ(answer.headers.get("allow"), c.allow) << c.method << " " << c.path;
    EXPECT_TRUE(answer.body.empty());
    expect_security_headers(answer);
  }
}

// Sends what a browser sends as a CORS preflight. A 405 without any access-control header means
// the browser gives pages of another origin no permission, and this must hold for a plain route, a
// route that does accept PUT, and the fallback.
TEST(App, NoCrossOriginHeaders) {
  TestService env;
  auto router = env.router();
  for (std::string path : {"/api/v1/health", "/api/v1/settings", "/elsewhere"}) {
    auto answer = send(*router, "OPTIONS", path,
                       {{"origin", "https://example.invalid"}, {"access-control-request-method", "PUT"}});
    EXPECT_EQ(answer.status, 405) << path;
    for (const auto& [name, value] : answer.headers.items()) EXPECT_FALSE(name.starts_with("access-control-")) << name;
  }
}

TEST(App, UnknownPreviewIsNotFoundWithSecurityHeaders) {
  TestService env;
  auto router = env.router();
  // The service is fresh, so no preview can have this id. The 404 comes with an empty body instead
  // of a JSON error and still passes through the header layer.
  auto answer = send(*router, "GET", "/api/v1/transcriptions/preview/8b6f9d2e-3c4a-4f1b-9a7e-2d5c6b8e1f03");
  EXPECT_EQ(answer.status, 404);
  EXPECT_EQ(answer.body, "");
  expect_security_headers(answer);
}

TEST(App, ModeCatalogueIsServedFromTheServiceRoot) {
  TestService env;
  auto router = env.router();
  auto fresh = send(*router, "GET", "/api/v1/modes");
  ASSERT_EQ(fresh.status, 200) << fresh.body;
  EXPECT_TRUE(fresh.body.starts_with(R"({"api_version":"1","data":{"revision":1,"active":"regular",)")) << fresh.body;
  expect_security_headers(fresh);
  // The body read is saved back as it is: revision 2, in the pipeline's mode folder.
  std::string body = fresh.body;
  // The body sent still says revision 1. A save based on the current revision is accepted and
  // raises it by one, so the answer says 2.
  auto saved = send(*router, "PUT", "/api/v1/modes", {{"content-type", "application/json"}}, body);
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_TRUE(saved.body.starts_with(R"({"api_version":"1","data":{"revision":2,)")) << saved.body;
  EXPECT_TRUE(std::filesystem::exists(env.dir / "state/modes/settings.json"));
  // The earlier GET does not count as a change; the one PUT does.
  EXPECT_EQ(env.service->changes()->local_changes(), 1u);
}

TEST(App, SettingsFirstRunThenSavedAcrossARestartAndTheKeyTest) {
  // A local server takes the provider's place through the base URL variable, so the key test below
  // makes its request to this process and its answer can be chosen.
  base::testing::HttpServer cloud;
  std::map<std::string, std::string> variables = {{"QUILLO_OPENAI_BASE_URL", cloud.base_url() + "/v1"},
                                                  {"OPENAI_API_KEY", "sk-app-key"}};
  TestService env(variables);
  auto router = env.router();
  auto first = send(*router, "GET", "/api/v1/settings");
  ASSERT_EQ(first.status, 200) << first.body;
  // Nothing has been saved yet, so this is the full set of defaults: local provider, Hebrew input,
  // English interface, no cleanup.
  EXPECT_EQ(first.body,
            R"({"api_version":"1","data":{"ui_language":"en","transcription":{"selection":{"provider":"local",)"
            R"("model":"whisper-large-v3-turbo"},"input_language":"he","output_language":{"mode":"preserve"},)"
            R"("vocabulary":{"hints":[],"corrections":[],"snippets":[]},"cleanup":{"mode":"off"}}}})");
  expect_security_headers(first);
  const std::string chosen =
      R"({"api_version":"1","data":{"ui_language":"he","transcription":{"selection":{"provider":"openai",)"
      R"("model":"whisper-1"},"input_language":"en","output_language":{"mode":"preserve"},)"
      R"("vocabulary":{"hints":[],"corrections":[],"snippets":[]},"cleanup":{"mode":"off"}}}})";
  auto saved = send(*router, "PUT", "/api/v1/settings", {{"content-type", "application/json"}}, chosen);
  ASSERT_EQ(saved.status, 200) << saved.body;

  // The test route itself answers 200 in all three rounds; the provider's status shows up only as
  // the outcome in the body. 200 from the provider means the key is accepted, 401 that it is
  // rejected, and 404 is reported as unreachable rather than as a bad key.
  for (auto [status, outcome] : {std::pair{200, "accepted"}, std::pair{401, "rejected"}, std::pair{404, "unreachable"}}) {
    cloud.reply("GET", "/v1/models", base::testing::make_reply(status, "{}"));
    auto tested = send(*router, "POST", "/api/v1/setup/cloud/openai/test");
    ASSERT_EQ(tested.status, 200) << tested.body;
    EXPECT_NE(tested.body.find(std::string(R"("check":{"outcome":")") + outcome + '"'), std::string::npos)
        << status << " " << tested.body.substr(0, 200);
  }

  // Another service on the same folders: the process restarted.
  TestService restarted(variables);
  // Replaces the service that the TestService constructor made on its own folders. The new
  // configuration names the first service's folders but has neither the key nor the base URL, so
  // what is read back must come from disk.
  restarted.service = api::Service::create(
      api::Config::from({{"QUILLO_DATA_DIR", (env.dir / "data").string()},
                         {"QUILLO_STATE_DIR", (env.dir / "state").string()}}),
      base::system_clock(), base::system_clock());
  // Both references have to go, since the router holds the service too. After these two lines the
  // old service can no longer answer from memory, and the GET below comes from the new one.
  router = nullptr;
  env.service = nullptr;
  auto again = send(*restarted.router(), "GET", "/api/v1/settings");
  // Compares with the exact text that was PUT, so saving and loading must keep the key order and
  // the empty lists.
  EXPECT_EQ(again.body, chosen);
}

TEST(App, CustomTextModelsLiveInTheStateFolderAndJoinTheModelList) {
  const std::vector<std::pair<std::string, std::string>> json = {{"content-type", "application/json"}};
  const std::string list =
      R"({"api_version":"1","data":[{"provider":"openrouter","model":"pub/model","fast":"off","balanced":"medium",)"
      R"("only_hosts":[],"ignore_hosts":[]}]})";
  // The key is what makes the custom model show "configured":true in the provider list below.
  TestService env(std::map<std::string, std::string>{{"OPENROUTER_API_KEY", "or-key"}});
  auto router = env.router();
  auto saved = send(*router, "PUT", "/api/v1/modes/custom-models", json, list);
  ASSERT_EQ(saved.status, 200) << saved.body;
  expect_security_headers(saved);
  EXPECT_TRUE(std::filesystem::exists(env.dir / "state/text-models.json"));
  // The read returns the saved text unchanged, including the empty host lists.
  EXPECT_EQ(send(*router, "GET", "/api/v1/modes/custom-models").body, list);
  auto providers = send(*router, "GET", "/api/v1/modes/providers");
  EXPECT_NE(providers.body.find(R"({"selection":{"provider":"openrouter","model":"pub/model"},"configured":true,)"
                                R"("execution_location":"cloud","custom":{"fast":"off","balanced":"medium"}})"),
            std::string::npos)
      << providers.body;
  // Refused before any request leaves the machine.
  auto hosts = send(*router, "POST", "/api/v1/modes/custom-models/hosts", json,
                    R"({"api_version":"1","data":{"model":"gpt-4.1-mini"}})");
  EXPECT_EQ(hosts.status, 400);
  EXPECT_NE(hosts.body.find("Hosts are listed for OpenRouter model IDs."), std::string::npos);
}

TEST(App, SetupOffersTheConfiguredModelsAndDownloadsFromTheirHost) {
  // By default the embedded catalogue, whose placeholder host no download may reach.
  TestService embedded;
  auto listed = send(*embedded.router(), "GET", "/api/v1/setup");
  ASSERT_EQ(listed.status, 200) << listed.body;
  // Walks the built-in catalogue instead of repeating its addresses, so the test stays valid when
  // rows are added or changed there.
  for (const auto& row : desktop_settings::catalog::models())
    EXPECT_NE(listed.body.find(R"("source_url":")" + row.source_url + '"'), std::string::npos) << row.id;

  // Rows handed to the configuration replace it, and their weights come from their own host.
  local_stt::managed::testing::ModelHost host;
  // The served file and the row given to the configuration below both say 40,000 bytes; keep them
  // equal when changing either. The host is declared before the service, so it outlives the
  // download.
  host.serve("tiny.bin", local_stt::managed::testing::HostedFile(40'000));
  base::testing::TempDir dir;
  auto config = api::Config::from({{"QUILLO_DATA_DIR", (dir / "data").string()},
                                   {"QUILLO_STATE_DIR", (dir / "state").string()},
                                   {"QUILLO_MODELS_DIR", (dir / "models").string()}});
  config.local_models = {host.row("whisper-tiny-q5-1", "tiny.bin", 40'000)};
  auto service = api::Service::create(std::move(config), base::system_clock(), base::system_clock());
  auto router = app(service, "unused-desktop-web-root");
  auto view = send(*router, "GET", "/api/v1/setup");
  ASSERT_EQ(view.status, 200) << view.body;
  EXPECT_NE(view.body.find(R"("id":"whisper-tiny-q5-1")"), std::string::npos);
  // Together with the check above, this shows that configured rows replace the built-in list and
  // are not added to it.
  EXPECT_EQ(view.body.find(R"("id":"whisper-base-q5-1")"), std::string::npos);
  auto started = send(*router, "POST", "/api/v1/setup/models/whisper-tiny-q5-1/download");
  ASSERT_EQ(started.status, 200) << started.body;
  // The POST answers once the download is started, not when it is done. Without this wait the next
  // GET could still see the weights as not installed.
  service->setup().value()->runtime()->wait_downloads();
  auto after = base::json::Value::parse(send(*router, "GET", "/api/v1/setup").body);
  // Index 0 is enough because the configuration holds a single row.
  const auto& weights = after["data"]["models"][0]["weights"];
  EXPECT_EQ(weights.value("state", ""), "installed") << weights.dump();
  EXPECT_EQ(weights.value("origin", ""), "download") << weights.dump();
}

TEST(App, DictionaryIsStoredWhereTheServiceConfigurationSays) {
  const std::string body = R"({"api_version":"1","data":{"hints":[{"text":"Quillo","enabled":true}],"corrections":[],"snippets":[]}})";
  const std::vector<std::pair<std::string, std::string>> json = {{"content-type", "application/json"}};
  TestService env;
  auto router = env.router();
  auto saved = send(*router, "PUT", "/api/v1/vocabulary", json, body);
  ASSERT_EQ(saved.status, 200) << saved.body;
  expect_security_headers(saved);
  EXPECT_TRUE(std::filesystem::exists(env.dir / "data" / "vocabulary.json"));
  EXPECT_EQ(env.service->changes()->local_changes(), 1u);
  // The ETag returned by the save is the one a later read gives, so a client can use it without
  // fetching the dictionary again.
  EXPECT_EQ(send(*router, "GET", "/api/v1/vocabulary").headers.get("etag"), saved.headers.get("etag"));
  // The route's own limit, well inside the admission layer's.
  EXPECT_EQ(send(*router, "PUT", "/api/v1/vocabulary", json, std::string(262'145, ' ')).status, 413);

  base::testing::TempDir elsewhere;
  const auto path = elsewhere / "dictionary" / "words.json";
  // The variable wins over the data folder. The "dictionary" folder does not exist beforehand, so
  // the save also has to create it.
  TestService moved({{"QUILLO_VOCABULARY_PATH", path.string()}});
  ASSERT_EQ(send(*moved.router(), "PUT", "/api/v1/vocabulary", json, body).status, 200);
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_FALSE(std::filesystem::exists(moved.dir / "data" / "vocabulary.json"));
}

TEST(App, StaticFilesAreServedBelowTheRootOnly) {
  TestService env;
  const auto& dir = env.dir.path();
  auto root = dir / "web";
  std::filesystem::create_directories(root / "assets");
  { std::ofstream(root / "assets" / "page.html") << "<p>hi</p>"; }
  { std::ofstream(dir / "secret") << "secret"; }
  auto router = env.router(root);
  auto page = send(*router, "GET", "/assets/page.html");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, "<p>hi</p>");
  EXPECT_EQ(page.headers.get("content-type"), "text/html");
  // The file does exist, one level above the root. A 404 therefore means the path was refused for
  // leaving the root, not that nothing was found there.
  auto escape = send(*router, "GET", "/../secret");
  EXPECT_EQ(escape.status, 404);
  EXPECT_TRUE(escape.body.empty());
}

TEST(App, LanguagePresetsAnswerTheCatalogue) {
  TestService env;
  auto router = env.router();
  auto answer = send(*router, "GET", "/api/v1/language-presets");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.headers.get("content-type"), "application/json");
  EXPECT_EQ(answer.body, language::presets_body());
  // The comparison above uses the same function for its expected value and would also pass if both
  // sides were empty; this checks the shape on its own.
  EXPECT_TRUE(answer.body.starts_with(R"({"api_version":"1","data":{)")) << answer.body.substr(0, 80);
  expect_security_headers(answer);
}

// Without cloud providers the service's pipeline has none: the list is empty, and opening it
// created the configured data folder.
TEST(App, ProviderListComesFromTheServicePipeline) {
  TestService env;
  auto router = env.router();
  auto answer = send(*router, "GET", "/api/v1/providers");
  EXPECT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(answer.body, R"({"providers":[]})");
  EXPECT_TRUE(std::filesystem::exists(env.dir / "data" / "quillo.lock"));
}

TEST(App, BadLimitVariableAnswersEveryRequestWithoutLayers) {
  struct Case {
    std::string name, value;
    int status;
    std::string message;
    std::string retry_after;
  };
  // Zero is refused because the value must be positive. " 7" is refused for its leading space
  // although the number would fit. 86401 is one above the highest timeout. The upload size differs
  // from the others: it answers 429 with a retry time of 30 instead of 400.
  const Case cases[] = {
      {"QUILLO_UPLOAD_CONCURRENCY", "0", 400, "QUILLO_UPLOAD_CONCURRENCY must be a positive integer.", ""},
      {"QUILLO_MAX_JOBS", " 7", 400, "QUILLO_MAX_JOBS must be a positive integer.", ""},
      {"QUILLO_WORK_TIMEOUT_SECONDS", "86401", 400,
       "Idle/work timeouts must be integers between 1 and 86400 seconds.", ""},
      {"QUILLO_MAX_UPLOAD_BYTES", "0", 429, "Invalid QUILLO_MAX_UPLOAD_BYTES configuration.", "30"},
  };
  for (const auto& c : cases) {
    TestService env(std::map<std::string, std::string>{{c.name, c.value}});
    auto router = env.router();
    // A healthy route, an upload-side route and a path that does not exist must give the same
    // error, since the replacement router looks at neither method nor path.
    for (auto [method, path] : std::initializer_list<std::pair<const char*, const char*>>{
             {"GET", "/api/v1/health"}, {"POST", "/api/v1/transcriptions"}, {"DELETE", "/nowhere"}}) {
      auto answer = send(*router, method, path);
      EXPECT_EQ(answer.status, c.status) << c.name << " " << path;
      EXPECT_NE(answer.body.find("\"message\":\"" + c.message + "\""), std::string::npos) << answer.body;
      EXPECT_EQ(answer.headers.get("retry-after"), c.retry_after);
      // This header comes from the security layer, so its absence shows that the error router is
      // not wrapped.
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
  // Three headers went in and two of them are overwritten: 3 - 2 + 6 = 7. Appending without
  // removing the old values would give 9.
  EXPECT_EQ(out.headers.items().size(), 7u);
  EXPECT_EQ(out.headers.items()[0].first, "x-other");
  expect_security_headers(out);
}

TEST(ProviderList, ObjectsKeepListOrderWithSortedKeys) {
  using transcription::ExecutionLocation;
  using transcription::ProviderId;
  // The order is deliberately not alphabetical, with openai before local, so a list sorted by id
  // would fail. The four rows also cover the four status values.
  std::vector<ProviderFacts> facts = {
      {ProviderId::gemini, ExecutionLocation::cloud, true, false},
      {ProviderId::openai, ExecutionLocation::cloud, false, false},
      {ProviderId::local, ExecutionLocation::self_hosted_server, true, false},
      {ProviderId::openrouter, ExecutionLocation::cloud, true, true},
  };
  // With no variables set there is no self-hosted server, so the local provider's models come from
  // the runtime view.
  auto no_env = [](const char*) -> std::optional<std::string> { return std::nullopt; };
  LocalRuntimeView runtime{"whisper-small", base::json::Value{{"state", "idle"}}};
  // Status follows from two flags: not configured gives "not_configured" (openai), configured and
  // available gives "available" (openrouter). Configured but not available depends on the
  // provider: "unverified" for the cloud one (gemini), "not_ready" for the local one. The runtime
  // JSON appears in the local object alone and is null in the others.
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
  // The server URL is set in all rows, so the runtime is left out: its loaded whisper-small never
  // shows up and "runtime" is null. Of the configured names, whisper-tiny is listed, while
  // whisper-small is not among the allowed ones and gives an empty list, just as an unset variable
  // does.
  const Case cases[] = {{"whisper-tiny", R"(["whisper-tiny"])"}, {"whisper-small", "[]"}, {std::nullopt, "[]"}};
  for (const auto& c : cases) {
    auto env = [&](const char* name) -> std::optional<std::string> {
      // Compared through string_view because `name` is a plain character pointer, and == on two
      // pointers would compare addresses instead of text.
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
  // The router is kept by reference and must outlive the Road. Callers subscribe before the first
  // request, so that no job change is broadcast before the receiver exists.
  Road(const http::Router& router, base::sync::Broadcast<transcription::Job>::Receiver receiver)
      : router_(router), receiver_(std::move(receiver)) {}

  void upload() {
    // The metadata and the audio below are built with the same 70,000, so the two parts describe
    // one recording. Change both or neither.
    auto m = recordings::testing::metadata(70'000);
    m.mime_type = "audio/wav";
    // The id is chosen on the client's side, inside the metadata, and not taken from the answer.
    // Later requests and the expected transcript use this copy.
    recording = m.id;
    // The multipart framing is written by hand: a delimiter line opens each part, an empty line
    // ends its headers, and the line break before the next delimiter belongs to the delimiter and
    // not to the audio. The last delimiter ends in two more dashes. "b0" must match the boundary
    // in the content-type header.
    auto body = "--b0\r\nContent-Disposition: form-data; name=\"metadata\"\r\n\r\n" + transcription::envelope_text(m) +
                "\r\n--b0\r\nContent-Disposition: form-data; name=\"audio\"\r\n\r\n" +
                recordings::testing::pattern(70'000) + "\r\n--b0--\r\n";
    auto created = send(router_, "POST", "/api/v1/recordings",
                        {{"content-type", "multipart/form-data; boundary=b0"}}, std::move(body));
    ASSERT_EQ(created.status, 201) << created.body;
  }

  // Needs upload() first, because the request names the stored recording. Posts three times but
  // must create one job, which the deletion counts in the road tests confirm.
  void submit() {
    request = jobs::testing::request_for(recording);
    auto created = post_job(request);
    ASSERT_EQ(created.status, 202) << created.body;
    job_id = data_of(created)["id"].get<std::string>();
    EXPECT_EQ(data_of(created)["status"]["state"], "queued");
    // A repeat with the same key and the same options is not an error: it returns the first job's
    // id, so a client may safely resend after losing an answer.
    auto again = post_job(request);
    EXPECT_EQ(again.status, 202);
    EXPECT_EQ(data_of(again)["id"], job_id);
    // The copy keeps the idempotency key and differs just in the model, which is what turns a
    // harmless repeat into a 409.
    auto other = request;
    other.options.selection.model = "another-model";
    auto conflict = post_job(other);
    EXPECT_EQ(conflict.status, 409);
    EXPECT_NE(conflict.body.find("Idempotency key belongs to different options"), std::string::npos);
  }

  // Valid only after submit(), which sets `job_id`. Returns the job's JSON once it has ended,
  // whether it succeeded or failed; the caller checks which.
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
  // Returns by value, since the parsed document is a temporary that is gone when the function
  // returns.
  static base::json::Value data_of(const Response& r) { return base::json::Value::parse(r.body)["data"]; }

  const http::Router& router_;
  base::sync::Broadcast<transcription::Job>::Receiver receiver_;
};

// The application router on a service of its own: without cloud providers the job ends as the
// pipeline ends a job for a provider it does not have.
TEST(AppRoad, WithoutProvidersTheJobFailsAsUnregisteredAndHistoryGoes) {
  TestService env;
  auto pipeline = env.service->pipeline();
  ASSERT_TRUE(pipeline.has_value()) << pipeline.error().message;
  auto router = env.router();
  Road road(*router, (*pipeline)->jobs()->subscribe());
  // A failed ASSERT inside upload() returns from upload() alone. The wrapper stops the test here,
  // so that later steps do not run with an empty id.
  ASSERT_NO_FATAL_FAILURE(road.upload());
  ASSERT_NO_FATAL_FAILURE(road.submit());
  auto job = road.finish();
  EXPECT_EQ(job["status"]["state"], "failed");
  EXPECT_EQ(job["status"]["error"]["code"], "provider_unavailable");
  EXPECT_EQ(job["status"]["error"]["message"],
            "Selected provider is not registered; select another provider to retry saved audio.");

  auto deleted = road.delete_history();
  EXPECT_EQ(deleted.status, 200);
  // One job, although submit() posted three times: the repeat and the conflicting request left
  // nothing behind.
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
  base::testing::TempDir dir;
  // Kept in a variable as well as handed to the pipeline, so the number of calls can be read at
  // the end.
  auto provider = std::make_shared<providers::ProviderFake>();
  auto opened = jobs::runtime::Pipeline::open_shared(dir / "data", {provider}, dir / "state/modes", {}, 1 << 20,
                                                     {.clock = base::system_clock(), .cadence = base::system_clock()});
  ASSERT_TRUE(opened.has_value()) << opened.error().message;
  auto pipeline = *opened;
  http::Router router = api::recording_routes(pipeline);
  router.merge(jobs::routes(pipeline));
  // Applied after the merge, so the layers wrap the job routes too and not just the recording
  // routes.
  apply_layers(router, limits::admission::Admission::create({}, 1 << 20, limits::admission::Concurrency::device,
                                                            base::system_clock()));

  Road road(router, pipeline->jobs()->subscribe());
  ASSERT_NO_FATAL_FAILURE(road.upload());
  ASSERT_NO_FATAL_FAILURE(road.submit());
  // The job is still queued, and deleting history now would take away audio it needs. The refusal
  // gives a retry time, and the same request succeeds once the job has ended.
  auto refused = road.delete_history();
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(refused.headers.get("retry-after"), "30");
  EXPECT_NE(refused.body.find("Wait for transcription to finish before deleting history."), std::string::npos);

  pipeline->start_worker();
  auto job = road.finish();
  EXPECT_EQ(job["status"]["state"], "succeeded");
  // The scripted transcript contains the recording's id, which proves that the provider was given
  // this upload.
  EXPECT_EQ(job["status"]["result"]["transcript"]["raw_text"], "words of " + road.recording.to_string());
  // The repeated submission did not lead to a second transcription.
  EXPECT_EQ(provider->calls(), 1);

  auto deleted = road.delete_history();
  EXPECT_EQ(deleted.status, 200);
  EXPECT_EQ(deleted.body, R"({"deleted_jobs":1,"deleted_recordings":1})");
  pipeline.reset();
}

}  // namespace

namespace {

// Services are independent objects: two in one process each keep their own folder, clock, latency
// traces and pipeline, and a third on a folder already open is refused by that folder's lock.
TEST(AppServices, TwoServicesInOneProcessKeepTheirOwnFoldersClocksAndTraces) {
  auto clock_a = std::make_shared<base::FakeClock>();
  auto clock_b = std::make_shared<base::FakeClock>();
  clock_b->advance(std::chrono::hours(5));
  TestService a({}, clock_a), b({}, clock_b);
  auto router_a = a.router(), router_b = b.router();
  auto pipeline_a = a.service->pipeline();
  auto pipeline_b = b.service->pipeline();
  ASSERT_TRUE(pipeline_a.has_value()) << pipeline_a.error().message;
  ASSERT_TRUE(pipeline_b.has_value()) << pipeline_b.error().message;
  EXPECT_NE(pipeline_a->get(), pipeline_b->get());
  // Compares addresses, not times: the pipeline must use the very clock object its service was
  // given.
  EXPECT_EQ(&(*pipeline_a)->clock(), clock_a.get());
  EXPECT_EQ(&(*pipeline_b)->clock(), clock_b.get());

  Road road(*router_a, (*pipeline_a)->jobs()->subscribe());
  ASSERT_NO_FATAL_FAILURE(road.upload());
  const auto path = "/api/v1/recordings/" + road.recording.to_string();
  // The same id is found through one router and unknown to the other; the folder checks below show
  // the same on disk.
  EXPECT_EQ(send(*router_a, "GET", path).status, 200);
  EXPECT_EQ(send(*router_b, "GET", path).status, 404);
  EXPECT_TRUE(std::filesystem::exists(a.dir / "data" / "recordings" / road.recording.to_string()));
  EXPECT_FALSE(std::filesystem::exists(b.dir / "data" / "recordings" / road.recording.to_string()));

  latency::mark(a.service->latency()->traces, road.recording, "stop_accepted");
  // The id is the same in both lookups. A trace store shared by the whole process would return the
  // mark for the second service too.
  EXPECT_FALSE(latency::snapshot(a.service->latency()->traces, road.recording).is_null());
  EXPECT_TRUE(latency::snapshot(b.service->latency()->traces, road.recording).is_null());

  // Shares the data folder alone and keeps its own state folder, so the refusal below is caused by
  // the data folder. The service itself is created without trouble; the conflict appears when its
  // pipeline is opened.
  TestService c({{"QUILLO_DATA_DIR", (a.dir / "data").string()}}, clock_a);
  auto refused = c.service->pipeline();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message,
            "Data directory is already in use by another Pellwick Ziduvid process; use a separate QUILLO_DATA_DIR.");
  // A failed opening is not kept: the next call tries again (and is refused again while A holds it).
  EXPECT_FALSE(c.service->pipeline().has_value());
}

// A caller may still hold the pipeline when its service goes; the pipeline then opens its mode runs
// from what it was given, never from the service being destroyed (the sanitized run catches a read
// of freed memory here).
TEST(App, APipelineThatOutlivesItsServiceStillOpensItsModeRuns) {
  TestService t;
  auto pipeline = t.service->pipeline();
  ASSERT_TRUE(pipeline.has_value()) << pipeline.error().message;
  // No router is built in this test because it would keep the service alive. This reset drops the
  // last reference, while `pipeline` still holds its own share of the pipeline.
  t.service.reset();
  auto modes = (*pipeline)->mode_service();
  ASSERT_TRUE(modes.has_value()) << modes.error().message;
  // A new random id that nothing has used: the call must succeed and answer false, not report an
  // error for an unknown id.
  auto pending = (*modes)->context_pending(base::Uuid::v4());
  ASSERT_TRUE(pending.has_value()) << pending.error().message;
  EXPECT_FALSE(*pending);
}

}  // namespace
