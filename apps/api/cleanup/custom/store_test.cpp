/*
 * Exercises the store against real files, a fake clock and a local HTTP server. The file tests
 * check the bytes on disk as well as the returned values, because a refused save must leave both
 * the file and the list as they were. The host tests count the requests the server received, which
 * shows whether an answer came from the cache. Opening a second store on the same path stands in
 * for a restart.
 */
#include "apps/api/cleanup/custom/store.h"
#include "apps/api/cleanup/modes/historical.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "apps/api/cleanup/custom/hosts.h"
#include "base/clock_fake.h"
#include "base/fs/atomic_file.h"
#include "base/fs/read.h"
#include "base/json/codec.h"
#include "base/testing/http_server.h"
#include "base/testing/temp_dir.h"

namespace cleanup::custom {
namespace {

using transcription::ErrorCode;
using transcription::ProviderId;

// The two reasoning values differ by default, so swapping them would show in the expected text.
CustomModel entry(ProviderId provider, std::string model, Reasoning fast = Reasoning::off) {
  CustomModel m;
  m.provider = provider;
  m.model = std::move(model);
  m.fast = fast;
  m.balanced = Reasoning::medium;
  return m;
}

struct Fixture {
  base::testing::TempDir dir;
  // The "state" folder does not exist at first; a test has to call put or make a successful save
  // to create it.
  std::filesystem::path file = dir / "state" / "text-models.json";
  std::shared_ptr<base::FakeClock> clock = std::make_shared<base::FakeClock>();

  // data() is usable as a C string here because the view covers a whole string literal.
  std::shared_ptr<CustomModels> open(std::string base = kOpenRouterBase.data()) {
    return CustomModels::open({file, std::move(base), clock});
  }
  void put(std::string_view bytes) {
    std::filesystem::create_directories(file.parent_path());
    ASSERT_TRUE(base::fs::write_file_atomically(file, bytes).has_value());
  }
  // The fallback text lets a comparison fail visibly when the file cannot be read.
  std::string bytes() { return base::fs::read_file(file).value_or("<unreadable>"); }
};

// Historical batches keep this identity: it changes with the custom model list, and a file that
// cannot be read counts as no custom models.
TEST(CustomModelStore, HistoricalIdentityFollowsTheList) {
  Fixture f;
  auto store = f.open();
  // The keys come out in alphabetical order here, unlike in the stored file, where they follow the
  // order of the fields.
  EXPECT_EQ(base::json::to_text(modes::historical::historical_identity(*store)),
            R"({"custom_models":[],"prompt_version":4})");
  ASSERT_TRUE(store->save({entry(ProviderId::openai, "o-1")}).has_value());
  EXPECT_EQ(base::json::to_text(modes::historical::historical_identity(*store)),
            R"({"custom_models":[{"balanced":"medium","fast":"off","ignore_hosts":[],"model":"o-1",)"
            R"("only_hosts":[],"provider":"openai"}],"prompt_version":4})");
  f.put("not json");
  // A fresh store is needed: the first one already holds a usable list in memory and would not
  // look at the changed file.
  EXPECT_EQ(base::json::to_text(modes::historical::historical_identity(*f.open())),
            R"({"custom_models":[],"prompt_version":4})");
}

TEST(CustomModelStore, MissingFileIsEmptyAndSaveCreatesIt) {
  Fixture f;
  auto store = f.open();
  ASSERT_TRUE(store->list().has_value());
  EXPECT_TRUE(store->list()->empty());

  auto saved = store->save({entry(ProviderId::openrouter, "pub/model"), entry(ProviderId::openai, "o-1")});
  ASSERT_TRUE(saved.has_value()) << saved.error().message;
  EXPECT_EQ(f.bytes(),
            R"({"api_version":"1","data":[{"provider":"openrouter","model":"pub/model","fast":"off","balanced":"medium",)"
            R"("only_hosts":[],"ignore_hosts":[]},{"provider":"openai","model":"o-1","fast":"off","balanced":"medium",)"
            R"("only_hosts":[],"ignore_hosts":[]}]})");
  // Only the permission bits are compared. The folder did not exist before the save, so its mode
  // also comes from the store.
  struct stat info {};
  ASSERT_EQ(::stat(f.file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(f.file.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // A later process reads the same list, in order; host lists may be left out of a hand-written file.
  EXPECT_EQ(f.open()->list().value(), *saved);
  // The id alone is not enough for a match: the same "o-1" under Gemini finds nothing.
  EXPECT_EQ(store->find({ProviderId::openai, "o-1"}), (*saved)[1]);
  EXPECT_FALSE(store->find({ProviderId::gemini, "o-1"}));
}

TEST(CustomModelStore, UnusableFileIsReportedAndKept) {
  // The cases fail at different stages: broken JSON, an unsupported envelope version, an unknown
  // reasoning value, and a list that parses but breaks the rule against local models.
  const std::string cases[] = {
      "{not json",
      R"({"api_version":"2","data":[]})",
      R"({"api_version":"1","data":[{"provider":"openai","model":"m","fast":"off","balanced":"loud"}]})",
      R"({"api_version":"1","data":[{"provider":"local","model":"m","fast":"off","balanced":"off"}]})",
  };
  for (const auto& content : cases) {
    Fixture f;
    f.put(content);
    auto store = f.open();
    auto listed = store->list();
    ASSERT_FALSE(listed.has_value()) << content;
    EXPECT_EQ(listed.error(), unusable_error());
    EXPECT_TRUE(store->models().empty());
    // This list is valid by itself, so the refusal can come only from the state of the file.
    auto saved = store->save({entry(ProviderId::openai, "o-1")});
    ASSERT_FALSE(saved.has_value()) << content;
    EXPECT_EQ(saved.error(), unusable_error());
    EXPECT_EQ(f.bytes(), content);
  }
}

TEST(CustomModelStore, RemovingAnUnusableFileRecoversWithoutRestart) {
  Fixture f;
  // Valid JSON, but a bare array and not the envelope, so it counts as unusable.
  f.put("[]");
  auto store = f.open();
  ASSERT_FALSE(store->list().has_value());
  std::filesystem::remove(f.file);
  // The same store reads the path again and now finds no file, which counts as an empty list. That
  // result is kept, so the save below is allowed.
  ASSERT_TRUE(store->list().has_value());
  EXPECT_TRUE(store->save({entry(ProviderId::grok, "g-1")}).has_value());
}

TEST(CustomModelStore, RefusedOrFailedSaveChangesNothing) {
  Fixture f;
  auto store = f.open();
  const std::vector<CustomModel> first = {entry(ProviderId::openai, "o-1")};
  ASSERT_TRUE(store->save(first).has_value());
  const auto before = f.bytes();

  // The id is well formed but belongs to a built-in model, so the rules refuse it before the disk
  // is touched.
  auto refused = store->save({entry(ProviderId::openai, "gpt-4.1-mini")});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code, ErrorCode::invalid_request);

  // The folder made read-only: the write fails as a storage error.
  ::chmod(f.file.parent_path().c_str(), 0500);
  auto failed = store->save({entry(ProviderId::openai, "o-2")});
  ::chmod(f.file.parent_path().c_str(), 0700);
  // Root is not held back by the folder's mode, so the write may succeed there and failure is
  // required only for other users.
  if (::geteuid() != 0) {
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().code, ErrorCode::storage_failed);
    EXPECT_TRUE(failed.error().retryable);
  }
  // Whenever the save did fail, memory and file must both still hold the first list.
  if (!failed) {
    EXPECT_EQ(store->list().value(), first);
    EXPECT_EQ(f.bytes(), before);
  }
}

TEST(CustomModelStore, WithoutAPathNothingIsSaved) {
  // Without a path the list reads as empty and is not an error; only saving is refused.
  auto store = CustomModels::open({std::nullopt, std::string(kOpenRouterBase), std::make_shared<base::FakeClock>()});
  EXPECT_TRUE(store->list().value().empty());
  auto saved = store->save({entry(ProviderId::openai, "o-1")});
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().message, "Custom text models need a writable Pellwick Ziduvid data directory.");
}

TEST(OpenRouterHosts, EndpointsBecomeHosts) {
  // Of seven endpoints two survive. The others have no tag, a tag with a space, a tag of 65 bytes,
  // a number as tag, or are not objects. One bad endpoint is skipped without losing the rest.
  std::string endpoints = R"({"data":{"id":"x","endpoints":[)"
                          R"({"tag":"alpha/fp8","provider_name":"Alpha","uptime_last_30m":99.5,"quantization":"fp8"},)"
                          R"({"tag":"beta","uptime_last_30m":100,"quantization":"unknown"},)"
                          R"({"provider_name":"no tag"},{"tag":"has space"},{"tag":")" +
                          std::string(65, 'a') + R"("},{"tag":7},"not an object"]}})";
  auto hosts = parse_endpoints(endpoints);
  ASSERT_TRUE(hosts);
  ASSERT_EQ(hosts->size(), 2u);
  // The second host has no provider name, so its tag serves as the name, and the quantization
  // "unknown" becomes null.
  EXPECT_EQ(base::json::to_text(*hosts),
            R"([{"tag":"alpha/fp8","name":"Alpha","uptime":99.5,"quantization":"fp8"},)"
            R"({"tag":"beta","name":"beta","uptime":100.0,"quantization":null}])");

  std::string seventy = R"({"data":{"endpoints":[)";
  // Seventy valid tags, h0 to h69, so only the limit of 64 can shorten the result.
  for (int i = 0; i < 70; ++i) seventy += (i ? "," : "") + std::string(R"({"tag":"h)") + std::to_string(i) + "\"}";
  seventy += "]}}";
  EXPECT_EQ(parse_endpoints(seventy)->size(), 64u);

  // In these the endpoint array itself is absent or of the wrong type, which fails the whole
  // parse.
  for (const char* bad : {"", "[]", R"({"data":{}})", R"({"data":{"endpoints":{}}})", R"({"data":[]})"})
    EXPECT_FALSE(parse_endpoints(bad)) << bad;
}

TEST(OpenRouterHosts, FetchedOnceFor600Seconds) {
  Fixture f;
  base::testing::HttpServer server;
  server.reply("GET", "/api/v1/models/pub/model/endpoints",
               base::testing::make_reply(200, R"({"data":{"endpoints":[{"tag":"a"}]}})"));
  auto store = f.open(server.base_url() + "/api/v1");

  auto first = store->hosts("pub/model");
  ASSERT_TRUE(first.has_value()) << first.error().message;
  ASSERT_EQ(first->size(), 1u);
  // At 599 seconds the cached list is still used and the count stays at one. One more second makes
  // 600, which is no longer below the limit, so a second request goes out.
  f.clock->advance(std::chrono::seconds(599));
  EXPECT_EQ(store->hosts("pub/model").value(), *first);
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_TRUE(server.requests()[0].body.empty());
  // The host list is asked for without credentials.
  EXPECT_FALSE(server.requests()[0].header("authorization"));
  f.clock->advance(std::chrono::seconds(1));
  EXPECT_TRUE(store->hosts("pub/model").has_value());
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST(OpenRouterHosts, RefusalsAndUnreadableLists) {
  Fixture f;
  base::testing::HttpServer server;
  server.reply("GET", "/api/v1/models/pub/down/endpoints", base::testing::make_reply(500, "{}"));
  server.reply("GET", "/api/v1/models/pub/garbled/endpoints", base::testing::make_reply(200, "<html>"));
  auto store = f.open(server.base_url() + "/api/v1");

  // An id without a slash is refused before any request is made.
  auto not_openrouter = store->hosts("gpt-4.1-mini");
  ASSERT_FALSE(not_openrouter.has_value());
  EXPECT_EQ(not_openrouter.error().message, "Hosts are listed for OpenRouter model IDs.");
  EXPECT_TRUE(server.requests().empty());

  const auto unreadable = transcription::failure(
      ErrorCode::provider_unavailable,
      "OpenRouter's host list could not be read. The model still works with automatic routing.",
      transcription::Retry::yes);
  // A server error, a body that is not JSON and a path with no reply set up must all give the same
  // error.
  for (const char* model : {"pub/down", "pub/garbled", "pub/missing"}) {
    auto hosts = store->hosts(model);
    ASSERT_FALSE(hosts.has_value()) << model;
    EXPECT_EQ(hosts.error(), unreadable);
  }
  // A failed fetch is not remembered.
  EXPECT_FALSE(store->hosts("pub/down").has_value());
  // Three requests from the loop and one from the repeated call; a cached failure would have left
  // the count at three.
  EXPECT_EQ(server.requests().size(), 4u);

  // With nothing listening there is no HTTP status at all, and the caller still gets the same
  // retryable error.
  base::testing::ClosedPort closed;
  auto offline = f.open("http://127.0.0.1:" + std::to_string(closed.port()) + "/api/v1");
  EXPECT_EQ(offline->hosts("pub/model").error(), unreadable);
}

}  // namespace
}  // namespace cleanup::custom
