/*
 * Runs the stores and the capability answers against real services on temporary folders, so that a
 * write can be seen in three ways: the file's text, a fresh read and the service's change counter.
 * Most store tests load a snapshot, copy and alter it, then pass both to store, because only the
 * difference between the two decides what is written. The fixture opens the mode catalogue in a
 * folder of its own, except where a test builds its stores from the service itself.
 */
#include "apps/api/account_sync/desktop/stores.h"

#include <gtest/gtest.h>

#include "apps/api/local_stt/managed/runtime.h"
#include "base/fs/read.h"
#include "base/testing/temp_dir.h"
#include "base/uuid.h"
#include "platform/keychain_fake.h"

namespace account_sync::desktop {
namespace {

using portable::Availability;
using transcription::ModelSelection;
using transcription::ProviderId;

// One service on its own folders, with the given variables (keys come from them).
struct Desk {
  // Declared before the service so that it is destroyed after it: the folders must outlive the
  // object that works in them.
  base::testing::TempDir dir;
  std::shared_ptr<api::Service> service;

  explicit Desk(std::map<std::string, std::string> variables = {}) {
    // try_emplace keeps a folder the caller has already named; only missing variables are filled
    // in.
    variables.try_emplace("QUILLO_DATA_DIR", (dir / "data").string());
    variables.try_emplace("QUILLO_STATE_DIR", (dir / "state").string());
    // The fake keychain keeps the tests away from the keys of the machine they run on.
    service = api::Service::create(api::Config::from(std::move(variables)), base::system_clock(),
                                   base::system_clock(), {}, std::make_shared<platform::KeychainFake>());
  }
  std::shared_ptr<desktop_settings::Setup> setup() { return service->setup().value(); }
  // Each call opens another service on the same folder, so reading through it shows what reached
  // the disk and not what the tested object remembers.
  std::shared_ptr<cleanup::modes::store::ModeService> modes() {
    return cleanup::modes::store::ModeService::open(dir / "modes", service->text_models(), service->changes()).value();
  }
  DesktopStores stores(bool with_modes = true) {
    return DesktopStores(setup(), service->vocabulary(), with_modes ? modes() : nullptr);
  }
  std::string settings_file() { return base::fs::read_file(dir / "state" / "settings.json").value_or("<none>"); }
  std::string vocabulary_file() { return base::fs::read_file(service->vocabulary()->path()).value_or("<none>"); }
  std::string modes_file() { return base::fs::read_file(dir / "modes" / "settings.json").value_or("<none>"); }
  std::uint64_t changes() const { return service->changes()->local_changes(); }
};

// Leaving out the id makes an entry without an identity, as the load test needs. Tests that
// compare or save entries directly pass one.
transcription::HintEntry hint(std::string text, std::optional<base::Uuid> id = std::nullopt) {
  return {id, std::move(text), true};
}

TEST(DesktopStores, LoadGivesEntriesIdentitiesOnceAndReadsTheCatalogue) {
  Desk desk;
  // Both hints go in without ids, so ids found after the load were given on the way and not by the
  // test.
  ASSERT_TRUE(desk.service->vocabulary()->persist({.hints = {hint("Zed"), hint("Quark")}, .corrections = {}, .snippets = {}}).has_value());
  auto stores = desk.stores();
  auto first = stores.load();
  ASSERT_TRUE(first.has_value()) << first.error().message;
  ASSERT_EQ(first->vocabulary.hints.size(), 2u);
  EXPECT_TRUE(first->vocabulary.hints[0].id.has_value());
  EXPECT_TRUE(first->vocabulary.hints[1].id.has_value());
  ASSERT_TRUE(first->modes.has_value());
  EXPECT_FALSE(first->modes->profiles.empty());
  EXPECT_TRUE(first->modes->super_polish.has_value());

  // The identities were written back, so a second load writes nothing and sees the same ids.
  const auto file = desk.vocabulary_file();
  // The counter is compared as well as the file, since a rewrite with the same bytes would leave
  // the text equal and yet be announced as a change.
  const auto counted = desk.changes();
  auto second = stores.load();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->vocabulary, first->vocabulary);
  EXPECT_EQ(desk.vocabulary_file(), file);
  EXPECT_EQ(desk.changes(), counted);
}

TEST(DesktopStores, WritesOnlyTheStoresThatDiffer) {
  Desk desk;
  auto stores = desk.stores();
  const auto before = stores.load().value();

  auto dictionary_only = before;
  dictionary_only.vocabulary.hints.push_back(hint("Zed", base::Uuid::v4()));
  const auto counted = desk.changes();
  ASSERT_TRUE(stores.store(before, dictionary_only).has_value());
  EXPECT_NE(desk.vocabulary_file(), "<none>");
  EXPECT_EQ(desk.settings_file(), "<none>");
  EXPECT_EQ(desk.modes_file(), "<none>");
  EXPECT_EQ(desk.changes(), counted + 1);

  // Equal settings are not saved even when the file moved on meanwhile.
  auto elsewhere = desk.setup()->settings();
  elsewhere.ui_language = transcription::TextLanguage::he;
  ASSERT_TRUE(desk.setup()->save(elsewhere).has_value());
  // Both arguments are the same snapshot, whose settings are older than the Hebrew choice just
  // saved. Writing them anyway would undo that choice.
  ASSERT_TRUE(stores.store(dictionary_only, dictionary_only).has_value());
  EXPECT_EQ(desk.setup()->settings().ui_language, transcription::TextLanguage::he);

  // A changed settings snapshot overwrites it without any revision check.
  auto english = dictionary_only;
  english.settings.ui_language = transcription::TextLanguage::en;
  auto hebrew = english;
  hebrew.settings.ui_language = transcription::TextLanguage::he;
  // The before snapshot serves only for comparison: Hebrew against English differs, so the English
  // document is saved whole.
  ASSERT_TRUE(stores.store(hebrew, english).has_value());
  EXPECT_EQ(desk.setup()->settings().ui_language, transcription::TextLanguage::en);
  EXPECT_EQ(desk.modes_file(), "<none>");
}

TEST(DesktopStores, RecordingRefusesASettingsChangeButNotADictionaryChange) {
  Desk desk;
  auto stores = desk.stores();
  const auto before = stores.load().value();
  // The pin stands for a running recording and is held until the test ends, so both saves below
  // meet it.
  local_stt::managed::execution::CapturePin pin(desk.setup()->runtime());

  auto settings = before;
  settings.settings.ui_language = transcription::TextLanguage::he;
  auto refused = stores.store(before, settings);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "Finish recording before changing, importing or deleting models.");
  // The refusal must come before anything is written, so the settings file still does not exist.
  EXPECT_EQ(desk.settings_file(), "<none>");

  auto dictionary = before;
  dictionary.vocabulary.hints.push_back(hint("Zed", base::Uuid::v4()));
  EXPECT_TRUE(stores.store(before, dictionary).has_value());
  EXPECT_NE(desk.vocabulary_file(), "<none>");
}

TEST(DesktopStores, ADictionaryFailureAfterTheSettingsSaveKeepsTheSettings) {
  Desk desk;
  auto stores = desk.stores();
  const auto before = stores.load().value();
  auto after = before;
  after.settings.ui_language = transcription::TextLanguage::he;
  const auto repeated = base::Uuid::v4();
  // Two entries with one id make the dictionary save fail, while the language change before it is
  // valid. That places the failure between the first and the second step.
  after.vocabulary.hints = {hint("Zed", repeated), hint("Quark", repeated)};

  auto result = stores.store(before, after);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "Each dictionary entry needs its own identity.");
  // The settings step had finished when the dictionary was refused, and store does not roll it
  // back. A caller that needs all or nothing has to undo it.
  EXPECT_EQ(desk.setup()->settings().ui_language, transcription::TextLanguage::he);
  EXPECT_NE(desk.settings_file(), "<none>");
  EXPECT_EQ(desk.vocabulary_file(), "<none>");
}

TEST(DesktopStores, ModesFollowTheActiveIdAndTheSuperPolish) {
  Desk desk;
  auto stores = desk.stores();
  const auto before = stores.load().value();
  ASSERT_TRUE(before.modes && before.modes->super_polish);
  // Any profile other than the active one will do, which keeps the test free of fixed catalogue
  // names. The assertion below stops the test if there is none.
  auto other = std::ranges::find_if(before.modes->profiles, [&](const auto& p) { return p.first != before.modes->active; });
  ASSERT_NE(other, before.modes->profiles.end());

  auto after = before;
  after.modes->active = other->first;
  after.modes->super_polish->instructions = "Keep it short.";
  ASSERT_TRUE(stores.store(before, after).has_value());
  auto reloaded = stores.load().value();
  EXPECT_EQ(reloaded.modes->active, other->first);
  EXPECT_EQ(reloaded.modes->super_polish->instructions, "Keep it short.");

  // An active id the catalogue lacks leaves the active profile alone, yet the save still runs.
  const auto revision = desk.modes()->settings().value().revision;
  auto unknown = reloaded;
  // The id differs from the loaded one, so store_modes does not return early. It then finds no
  // such profile, keeps the active id and saves the catalogue unchanged.
  unknown.modes->active = "no-such-mode";
  ASSERT_TRUE(stores.store(reloaded, unknown).has_value());
  auto current = desk.modes()->settings().value();
  EXPECT_EQ(current.active, other->first);
  EXPECT_GT(current.revision, revision);
}

TEST(DesktopStores, AChangedPolishWithoutASuperProfileIsAModeConflict) {
  Desk desk;
  auto modes = desk.modes();
  auto catalogue = modes->settings().value();
  std::erase_if(catalogue.profiles, [](const auto& p) { return p.kind == cleanup::modes::ModeKind::super; });
  // The active id may have named a profile just erased, so it is moved to one that is left before
  // the save.
  catalogue.active = catalogue.profiles.front().id;
  ASSERT_TRUE(modes->save(catalogue).has_value());

  DesktopStores stores(desk.setup(), desk.service->vocabulary(), modes);
  const auto before = stores.load().value();
  ASSERT_FALSE(before.modes->super_polish.has_value());
  auto after = before;
  // The polish goes from empty to set, which counts as a change. The catalogue has no super
  // profile to take it, so the answer is the conflict error.
  after.modes->super_polish = portable::SuperPolish{"Tidy.", {}};
  auto result = stores.store(before, after);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "This mode changed. Reload before saving.");
}

TEST(DesktopStores, WithoutAModeServiceModesAreNeverTouched) {
  Desk desk;
  auto stores = desk.stores(false);
  const auto before = stores.load().value();
  EXPECT_FALSE(before.modes.has_value());
  auto after = before;
  // These modes would count as a change if a mode service were there. Without one the step is
  // skipped and store still succeeds.
  after.modes = portable::Modes{"super", {{"super", "super"}}, portable::SuperPolish{"Tidy.", {}}};
  ASSERT_TRUE(stores.store(before, after).has_value());
  EXPECT_EQ(desk.modes_file(), "<none>");
}

TEST(DesktopStores, TwoServicesKeepTheirOwnStores) {
  // Each service has its own temporary folders, so an entry saved through the first must not show
  // in the second. The stores come from DesktopStores::of here, which covers the way they are
  // built from a service.
  Desk one;
  Desk two;
  auto first = DesktopStores::of(*one.service);
  auto second = DesktopStores::of(*two.service);
  ASSERT_TRUE(first.has_value()) << first.error().message;
  ASSERT_TRUE(second.has_value()) << second.error().message;
  auto before = (*first)->load().value();
  EXPECT_TRUE(before.modes.has_value());
  auto after = before;
  after.vocabulary.hints.push_back(hint("Zed", base::Uuid::v4()));
  ASSERT_TRUE((*first)->store(before, after).has_value());
  EXPECT_EQ((*first)->load().value().vocabulary, after.vocabulary);
  EXPECT_TRUE((*second)->load().value().vocabulary.hints.empty());
  // Zero also shows that building and loading the second stores announced no change.
  EXPECT_EQ(two.changes(), 0u);
}

TEST(DesktopCapabilities, AnswersFromKeysCatalogueAndWeights) {
  Desk keyless;
  // Only the openai key is set, so every "ready" row below has to use that provider.
  Desk keyed(std::map<std::string, std::string>{{"OPENAI_API_KEY", "sk-test"}});
  const DesktopCapabilities without(keyless.setup());
  const DesktopCapabilities with(keyed.setup());
  // The id is taken from the runtime's own list, so the test holds when the catalogue changes. Its
  // weights are not installed in the new folders.
  const std::string catalogued = keyless.setup()->runtime()->models().front().id;
  struct Case {
    // The table refers to the two objects above instead of copying them, so they must live as long
    // as it does.
    const DesktopCapabilities& caps;
    bool cleanup;
    ModelSelection selection;
    Availability expected;
  };
  // Rows in pairs change one thing at a time. "whisper-1" on openai goes from missing_key to ready
  // with the key alone, while "whisper-2" stays unknown_model either way. The same "whisper-1" is
  // unknown to grok, because each provider has its own list.
  const Case cases[] = {
      {without, false, {ProviderId::openai, "whisper-1"}, Availability::missing_key},
      {with, false, {ProviderId::openai, "whisper-1"}, Availability::ready},
      {with, false, {ProviderId::openai, "whisper-2"}, Availability::unknown_model},
      {without, false, {ProviderId::openai, "whisper-2"}, Availability::unknown_model},
      {without, false, {ProviderId::gemini, "gemini-3.8-flash"}, Availability::missing_key},
      {without, false, {ProviderId::grok, "whisper-1"}, Availability::unknown_model},
      {with, false, {ProviderId::openrouter, "whisper-1"}, Availability::unsupported},
      {without, false, {ProviderId::local, catalogued}, Availability::model_not_installed},
      {without, false, {ProviderId::local, "whisper-huge"}, Availability::unknown_model},
      {with, true, {ProviderId::local, catalogued}, Availability::model_not_installed},
      {with, true, {ProviderId::openai, "any-text-model"}, Availability::ready},
      {without, true, {ProviderId::openai, "any-text-model"}, Availability::missing_key},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selection.model + (c.cleanup ? " (cleanup)" : ""));
    EXPECT_EQ(c.cleanup ? c.caps.cleanup(c.selection) : c.caps.transcription(c.selection), c.expected);
  }
  // The default transcription options have to pass the language check, or a new installation would
  // be refused.
  EXPECT_TRUE(with.languages(keyed.setup()->settings().transcription));
}

}  // namespace
}  // namespace account_sync::desktop
