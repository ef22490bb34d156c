/*
 * Drives the mode router with hand-built requests against a real catalogue store in a temporary
 * folder and a fake model list. `Fixture` ties these together, and the tests compare statuses,
 * exact bodies and the bytes of the settings file. No run service is passed, so the run routes
 * appear only in their unavailable form. The last test leaves the router aside and checks which
 * modes count as usable for a given model list.
 */
#include "apps/api/cleanup/modes/routes.h"

#include <gtest/gtest.h>

#include "apps/api/cleanup/interfaces/provider_fake.h"
#include "apps/api/cleanup/modes/builtin.h"
#include "apps/api/cleanup/modes/usable.h"
#include "apps/api/http/answer.h"
#include "apps/api/private_files/private_files.h"
#include "apps/api/transcription/envelope.h"
#include "base/fs/read.h"
#include "base/testing/temp_dir.h"

namespace cleanup::modes::routes {
namespace {

using http::Response;
using transcription::ModelSelection;
using transcription::ProviderId;

// Shared by all the unreadable bodies: whatever is wrong with a PUT body, the client sees this
// same text.
constexpr const char* kBadBody =
    R"({"api_version":"1","error":{"code":"invalid_request","message":"Expected version-one mode settings.","retryable":false}})";

struct Fixture {
  Fixture() {
    service = *store::ModeService::open(dir.path() / "modes", models, std::make_shared<account_sync::ChangeCounter>());
    // The resolver captures `this`, so a fixture must stay where it was built; a copied or moved
    // one would have a router still pointing at the old object.
    router = routes([this] { return transcription::Result<std::shared_ptr<store::ModeService>>(service); }, models);
  }
  Response send(std::string method, std::string path, std::string body = "",
                std::string content_type = "application/json") {
    http::Request r;
    r.method = std::move(method);
    r.path = std::move(path);
    // The header is added only when there is a body. The test for emptiness has to come before the
    // next line, which moves the body away.
    if (!body.empty()) r.headers.add("content-type", std::move(content_type));
    r.body = http::buffer_body(std::move(body));
    return router.handle(r);
  }
  std::string file() {
    auto bytes = base::fs::read_file(service->settings_path());
    // Any failed read gives this marker, which no JSON file could equal.
    return bytes ? *bytes : std::string("<absent>");
  }

  // Declared first and so destroyed last: the folder outlives the service and the router that use
  // it.
  base::testing::TempDir dir;
  std::shared_ptr<provider::CatalogFake> models = std::make_shared<provider::CatalogFake>();
  std::shared_ptr<store::ModeService> service;
  http::Router router;
};

ModeSettings data_of(const Response& answer) {
  auto envelope = base::json::read<transcription::Envelope<ModeSettings>>(answer.body);
  EXPECT_TRUE(envelope.has_value()) << answer.body;
  // An unreadable answer is reported but does not stop the test. The empty catalogue returned has
  // revision 0, so a revision check that follows fails too instead of reading a missing value.
  return envelope ? envelope->data : ModeSettings{};
}

std::string put_body(const ModeSettings& settings) { return transcription::envelope_text(settings); }

TEST(ModeRoutes, ReadSaveAndDefaults) {
  Fixture f;
  auto first = f.send("GET", "/api/v1/modes");
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(data_of(first).revision, 1u);
  const auto defaults = f.send("GET", "/api/v1/modes/defaults");
  // A store with no file yet answers the built-in catalogue byte for byte, revision included.
  EXPECT_EQ(first.body, defaults.body);
  EXPECT_EQ(f.send("GET", "/api/v1/modes/export").body, first.body);

  // Sends back the catalogue just read, still at revision 1. The store accepts it because that
  // matches its own revision, and then counts up to 2.
  auto saved = f.send("PUT", "/api/v1/modes", put_body(data_of(first)));
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(data_of(saved).revision, 2u);
  EXPECT_EQ(data_of(f.send("GET", "/api/v1/modes")).revision, 2u);
  EXPECT_EQ(data_of(f.send("GET", "/api/v1/modes/export")).revision, 2u);
  // The built-in catalogue is independent of the stored one, so a save must not show in it.
  EXPECT_EQ(f.send("GET", "/api/v1/modes/defaults").body, defaults.body);

  // A second save from the same first read is stale.
  auto stale = f.send("PUT", "/api/v1/modes", put_body(data_of(first)));
  // The body still says revision 1 while the store is at 2. The error is marked not retryable,
  // since sending the same body again could not succeed.
  EXPECT_EQ(stale.status, 409);
  EXPECT_EQ(stale.body,
            R"({"api_version":"1","error":{"code":"idempotency_conflict","message":"Modes changed in another window. Reload before saving.","retryable":false}})");
}

TEST(ModeRoutes, UnreadableBodiesAreRefusedBeforeAnythingElse) {
  Fixture f;
  const std::string good = put_body(ModeSettings::defaults());
  std::string version_two = good;
  // The first quoted "1" is the envelope's version; the catalogue's revision is a bare number and
  // cannot match. Both strings are three characters long, so nothing else moves.
  version_two.replace(version_two.find(R"("1")"), 3, R"("2")");
  std::string extra_key = good;
  // Lands inside the second profile, so the unknown key sits below the top level of the catalogue.
  extra_key.insert(extra_key.find(R"("name":"Super")"), R"("color":"red",)");
  // Padded with blanks after the document to one byte over the limit: only the size is wrong.
  std::string oversized = good + std::string(kBodyLimit + 1 - good.size(), ' ');
  ASSERT_EQ(oversized.size(), 262'145u);
  // Exactly 262,144 bytes, the largest body allowed. With the one above it pins the limit from
  // both sides.
  std::string at_limit = good + std::string(kBodyLimit - good.size(), ' ');

  struct Case {
    const char* what;
    std::string body;
    std::string content_type;
  };
  const Case cases[] = {
      {"api_version 2", version_two, "application/json"},
      {"262,145 bytes", oversized, "application/json"},
      {"plain text", good, "text/plain"},
      {"extra key in a profile", extra_key, "application/json"},
      {"not JSON", "{", "application/json"},
  };
  for (const auto& c : cases) {
    auto answer = f.send("PUT", "/api/v1/modes", c.body, c.content_type);
    EXPECT_EQ(answer.status, 400) << c.what;
    EXPECT_EQ(answer.body, kBadBody) << c.what;
    // Nothing has been saved in this fixture, so the file must still be missing after each
    // refusal.
    EXPECT_EQ(f.file(), "<absent>") << c.what;
  }
  // Also shows that no refused body was stored: this one carries revision 1, and a store already
  // moved on to 2 would answer 409.
  auto accepted = f.send("PUT", "/api/v1/modes", at_limit);
  EXPECT_EQ(accepted.status, 200) << accepted.body;
}

TEST(ModeRoutes, LegacyFileIsMigratedOnceThroughTheRoute) {
  Fixture f;
  auto legacy = ModeSettings::defaults();
  // Index 1 is the Super mode in the built-in order Regular, Super, Command.
  legacy.profiles[1].instructions = std::string(builtin::kLegacySuperInstructions);
  // Written directly to the file after the service was opened, so the old text is met by the first
  // GET and not by opening.
  ASSERT_TRUE(private_files::write_json(f.service->settings_path(), legacy).has_value());
  auto first = f.send("GET", "/api/v1/modes");
  ASSERT_EQ(first.status, 200);
  // The replacement counts as a change: revision 1 on disk becomes 2 in the answer.
  EXPECT_EQ(data_of(first).revision, 2u);
  EXPECT_EQ(data_of(first).profiles[1].instructions, builtin::kSuperInstructions);
  const std::string migrated = f.file();
  auto second = f.send("GET", "/api/v1/modes");
  EXPECT_EQ(second.body, first.body);
  // Comparing the file as well as the answer shows that the second read left the stored bytes
  // alone. A repeated migration would have raised the revision to 3.
  EXPECT_EQ(f.file(), migrated);
}

TEST(ModeRoutes, BrokenFileAnswersStorageFailureWhileDefaultsStillAnswer) {
  Fixture f;
  // Valid JSON, but without `active` and `profiles`, so it fails on shape and not on syntax.
  ASSERT_TRUE(private_files::write_bytes(f.service->settings_path(), R"({"revision":1})").has_value());
  auto answer = f.send("GET", "/api/v1/modes");
  EXPECT_EQ(answer.status, 503);
  EXPECT_EQ(answer.headers.get("retry-after"), "30");
  EXPECT_EQ(answer.body,
            R"({"api_version":"1","error":{"code":"storage_failed","message":"Mode storage is unavailable. Existing recordings and transcripts are retained.","retryable":true}})");
  // This route builds its answer from code, so a broken file cannot affect it.
  EXPECT_EQ(f.send("GET", "/api/v1/modes/defaults").status, 200);
}

TEST(ModeRoutes, ServiceThatCannotOpenAnswersItsError) {
  Fixture f;
  auto refusal = transcription::failure(transcription::ErrorCode::storage_failed, "Folder in use.", transcription::Retry::yes);
  // A router of its own, whose resolver always fails; the fixture only lends its model list. The
  // error's own message must reach the client, unlike the fixed text used for a broken file.
  auto router = routes([refusal] { return transcription::Result<std::shared_ptr<store::ModeService>>(std::unexpected(refusal)); },
                       f.models);
  http::Request r;
  r.method = "GET";
  r.path = "/api/v1/modes";
  r.body = http::buffer_body("");
  auto answer = router.handle(r);
  EXPECT_EQ(answer.status, 503);
  EXPECT_NE(answer.body.find("Folder in use."), std::string::npos);
}

TEST(ModeRoutes, ProvidersAnswerTheListUnchangedAndRunRoutesAreNotAvailableYet) {
  Fixture f;
  // Set after the router was built, and still seen, because the router shares this fake. The
  // second entry has speeds and is written with a `custom` key; the first has none and the key is
  // left out, not written as null.
  f.models->choices = {{{ProviderId::openai, "gpt-4.1-mini"}, true, transcription::ExecutionLocation::cloud, std::nullopt},
                       {{ProviderId::openrouter, "a/b"}, false, transcription::ExecutionLocation::cloud,
                        custom::Speeds{custom::Reasoning::low, custom::Reasoning::high}}};
  auto answer = f.send("GET", "/api/v1/modes/providers");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body,
            R"({"api_version":"1","data":[{"selection":{"provider":"openai","model":"gpt-4.1-mini"},"configured":true,"execution_location":"cloud"},)"
            R"({"selection":{"provider":"openrouter","model":"a/b"},"configured":false,"execution_location":"cloud","custom":{"fast":"low","balanced":"high"}}]})");

  const std::pair<const char*, const char*> runs[] = {
      {"POST", "/api/v1/modes/preview"},
      {"POST", "/api/v1/recordings/0f8fad5b-d9cb-469f-a165-70867728950e/mode"},
      {"GET", "/api/v1/jobs/0f8fad5b-d9cb-469f-a165-70867728950e/processing"},
      {"POST", "/api/v1/jobs/0f8fad5b-d9cb-469f-a165-70867728950e/processing"},
      {"GET", "/api/v1/jobs/0f8fad5b-d9cb-469f-a165-70867728950e/live-processing"},
  };
  for (auto [method, path] : runs) EXPECT_EQ(f.send(method, path).status, 501) << path;
}

TEST(UsableModes, RegularAlwaysOthersOnlyWithAConfiguredListedModel) {
  provider::CatalogFake models;
  const ModelSelection listed{ProviderId::openai, "gpt-4.1-mini"};
  // This model is in the list but marked as not configured, which separates being listed from
  // being ready for use.
  const ModelSelection unconfigured{ProviderId::gemini, "gemini-3.8-flash"};
  models.choices = {{listed, true, transcription::ExecutionLocation::cloud, std::nullopt},
                    {unconfigured, false, transcription::ExecutionLocation::cloud, std::nullopt}};
  auto profiles = ModeSettings::defaults().profiles;
  // Regular is usable without a ready model of its own, while Super and Command as built in are
  // not.
  EXPECT_EQ(usable(profiles, models), (std::vector<bool>{true, false, false}));
  profiles[1].text_model = unconfigured;
  profiles[2].text_model = listed;
  // Super now names the unconfigured model and stays unusable; Command names the configured one
  // and becomes usable. The results keep the order of the profiles.
  EXPECT_EQ(usable(profiles, models), (std::vector<bool>{true, false, true}));
}

}  // namespace
}  // namespace cleanup::modes::routes
