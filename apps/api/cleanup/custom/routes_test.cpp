/*
 * Drives the routes end to end: a request goes through the router to a real store over a temporary
 * file, and host lookups go to a local HTTP server. The tests compare whole response bodies, so
 * key order and the nulls or empty lists written for absent values are part of what they fix.
 */
#include "apps/api/cleanup/custom/routes.h"

#include <gtest/gtest.h>

#include "apps/api/http/body.h"
#include "apps/api/http/testing/requests.h"
#include "base/clock_fake.h"
#include "base/testing/http_server.h"
#include "base/testing/temp_dir.h"

namespace cleanup::custom {
namespace {

struct Fixture {
  base::testing::TempDir dir;
  base::testing::HttpServer openrouter;
  // Members are initialised in declaration order, and this initialiser uses the folder and the
  // server's address, so both must stay declared above it.
  http::Router router = custom::router(CustomModels::open(
      {dir / "text-models.json", openrouter.base_url() + "/api/v1", std::make_shared<base::FakeClock>()}));

  http::Response send(std::string method, std::string path, std::string body = "",
                      std::string content_type = "application/json") {
    return http::testing::send(router, std::move(method), std::move(path), std::move(body), std::move(content_type));
  }
};

// Written exactly as the service serialises it, with both host lists present, so one string serves
// as request and as expected answer.
constexpr const char* kList =
    R"({"api_version":"1","data":[{"provider":"openrouter","model":"pub/model","fast":"off","balanced":"medium",)"
    R"("only_hosts":["alpha"],"ignore_hosts":[]}]})";

TEST(CustomModelRoutes, PutThenGetAndRefusedPutKeepsTheList) {
  Fixture f;
  auto put = f.send("PUT", "/api/v1/modes/custom-models", kList);
  EXPECT_EQ(put.status, 200);
  EXPECT_EQ(put.body, kList);
  // Host lists may be left out; unknown keys and values are refused with the route's sentence.
  for (const char* bad :
       {R"({"api_version":"1","data":[{"provider":"openai","model":"m","fast":"off","balanced":"off","x":1}]})",
        R"({"api_version":"1","data":[{"provider":"openai","model":"m","fast":"fastest","balanced":"off"}]})",
        R"({"api_version":"2","data":[]})", "not json"}) {
    auto refused = f.send("PUT", "/api/v1/modes/custom-models", bad);
    EXPECT_EQ(refused.status, 400) << bad;
    EXPECT_NE(refused.body.find("Expected a version-one list of custom text models."), std::string::npos) << bad;
  }
  // The envelope parses, but a Gemini id may not hold "/", so the store's rules refuse it. The
  // answer carries the rule's own message, hence only the status is compared.
  auto rule = f.send("PUT", "/api/v1/modes/custom-models",
                     R"({"api_version":"1","data":[{"provider":"gemini","model":"a/b","fast":"off","balanced":"off"}]})");
  EXPECT_EQ(rule.status, 400);
  // The same valid body under another content type is refused.
  EXPECT_EQ(f.send("PUT", "/api/v1/modes/custom-models", kList, "text/plain").status, 400);
  // After every refusal above, the list from the first PUT is still served.
  EXPECT_EQ(f.send("GET", "/api/v1/modes/custom-models").body, kList);

  // This PUT replaces the whole list, and the answer fills in the omitted host lists as empty
  // ones.
  auto minimal = f.send("PUT", "/api/v1/modes/custom-models",
                        R"({"api_version":"1","data":[{"provider":"openai","model":"m","fast":"off","balanced":"off"}]})");
  EXPECT_EQ(minimal.status, 200);
  EXPECT_EQ(minimal.body, R"({"api_version":"1","data":[{"provider":"openai","model":"m","fast":"off","balanced":"off",)"
                          R"("only_hosts":[],"ignore_hosts":[]}]})");
}

TEST(CustomModelRoutes, HostsOfAModel) {
  Fixture f;
  f.openrouter.reply("GET", "/api/v1/models/pub/model/endpoints",
                     base::testing::make_reply(200, R"({"data":{"endpoints":[{"tag":"alpha","provider_name":"Alpha"}]}})"));
  auto hosts = f.send("POST", "/api/v1/modes/custom-models/hosts", R"({"api_version":"1","data":{"model":"pub/model"}})");
  EXPECT_EQ(hosts.status, 200);
  EXPECT_EQ(hosts.body, R"({"api_version":"1","data":[{"tag":"alpha","name":"Alpha","uptime":null,"quantization":null}]})");

  // The key is "id" instead of "model", so the envelope does not read and no host is looked up.
  auto unnamed = f.send("POST", "/api/v1/modes/custom-models/hosts", R"({"api_version":"1","data":{"id":"pub/model"}})");
  EXPECT_EQ(unnamed.status, 400);
  EXPECT_NE(unnamed.body.find("Name the model whose hosts to list."), std::string::npos);

  // No reply is set up for this id, so the fetch fails. The retryable provider error becomes a 503
  // with a wait of 30 seconds.
  auto missing = f.send("POST", "/api/v1/modes/custom-models/hosts", R"({"api_version":"1","data":{"model":"pub/gone"}})");
  EXPECT_EQ(missing.status, 503);
  EXPECT_EQ(missing.headers.get("retry-after"), "30");
}

}  // namespace
}  // namespace cleanup::custom
