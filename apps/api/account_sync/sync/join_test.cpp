/*
 * Runs the engine's join preview and confirmation against a device fixture that has its own local
 * service, engine and remote. The tests prepare cloud and local records, take a preview, often
 * change something in between, and then confirm with the import id the preview returned. Results
 * are read back from three places: the returned value, the saved engine state and the local or
 * remote records. Several tests count remote writes or look for a missing local record to show
 * that a refused or one-time import had no further effect.
 */
#include <gtest/gtest.h>

#include "apps/api/account_sync/testing/engine_device.h"

namespace account_sync::sync {
namespace {

const base::Uuid kCloudEntry = *base::Uuid::parse("5b5b5b5b-0000-4000-8000-000000000001");
const base::Uuid kGone = *base::Uuid::parse("5b5b5b5b-0000-4000-8000-000000000002");
const base::Uuid kMine = *base::Uuid::parse("5b5b5b5b-0000-4000-8000-000000000003");

// A device whose account holds one live and one deleted dictionary record and one setting, with
// only settings switched on in the consent; the device has a local hint of its own and one under
// the deleted record's id.
struct Joining : Device {
  wire::Record setting;

  // The order matters: the account must exist before its consent can be changed, and settings must
  // be on before the setting is committed. The local hints share the dictionary category, so the
  // device starts with two dictionary records of its own.
  Joining() {
    account_of("u", false);
    auto account = remote().create_account().value();
    remote().set_consent(account.consent.next(Category::settings, true)).value();
    local_hint(kMine, "mine");
    local_hint(kGone, "revived");
    const auto projected = service->projection().value();
    const auto& [id, data] = *projected.records.begin();  // a setting, by its fixed id
    setting = settings_write(id, data);
  }
  // Commits under the account's current consent; the record, or nothing when refused.
  std::optional<wire::Record> cloud_write_as(Category category, const base::Uuid& id, wire::Content content,
                                             std::uint64_t base, std::uint64_t generation) {
    // `base` is the revision the write builds on: 0 for a record the cloud does not hold yet, 1 to
    // change one written once.
    auto op = queued(std::move(content), id, base, generation);
    op.category = category;
    auto decision = remote().commit(op).value();
    if (const auto* c = std::get_if<wire::Committed>(&decision)) return c->record;
    return std::nullopt;
  }
  wire::Record settings_write(const base::Uuid& id, const wire::Data& data) {
    // Dereferenced without a check, so the commit has to be accepted. Generation 2 is the one
    // settings has after the single consent change in the constructor.
    return *cloud_write_as(Category::settings, id, data, 0, 2);
  }
  // Leaves the cloud with one live dictionary record, one deleted one, and the dictionary consent
  // off again. The two commits under `kGone` build on each other: the first creates the record
  // from base 0, the second deletes it from base 1 by sending no content.
  void dictionary_records() {
    // Dictionary is off in the consent, so the other device put them there before turning it off.
    auto account = remote().account().value().value();
    remote().set_consent(account.consent.next(Category::dictionary, true)).value();
    cloud_write_as(Category::dictionary, kCloudEntry, hint("cloud"), 0, 2);
    cloud_write_as(Category::dictionary, kGone, hint("gone"), 0, 2);
    cloud_write_as(Category::dictionary, kGone, std::nullopt, 1, 2);
    // Read again because the next consent must be built from the one now stored, not from the copy
    // taken before dictionary was turned on.
    account = remote().account().value().value();
    remote().set_consent(account.consent.next(Category::dictionary, false)).value();
  }
  std::expected<SyncPreview, Failure> preview(std::vector<Category> categories,
                                              local::Disposition disposition = local::Disposition::restore_and_sync) {
    return engine->preview(remote(), kAccount, categories, disposition);
  }
  // `still` defaults to an account that has not changed; a test passes its own function to
  // simulate a switch during the confirmation.
  std::expected<local::Receipt, Failure> confirm(const base::Uuid& import_id, std::function<bool()> still = [] {
    return true;
  }) {
    return engine->confirm(remote(), kAccount, still, import_id, {});
  }
};

TEST(EngineJoin, PreviewWithoutAccountCountsUploadsAndParksEpochOne) {
  Joining d;
  // Selecting the account again gives a remote without an account document, while the two local
  // hints from the constructor remain.
  d.account_of("u", false);
  auto answer = d.preview({Category::dictionary});
  ASSERT_TRUE(answer.has_value());
  EXPECT_TRUE(answer->cloud.empty());
  // Both `kMine` and `kGone` are local dictionary entries and the cloud holds nothing, hence 2.
  EXPECT_EQ(answer->uploads, (std::map<Category, std::uint64_t>{{Category::dictionary, 2}}));
  EXPECT_EQ(answer->enabled, (ConsentView{false, false}));
  const auto state = d.engine->load(kAccount).value();
  ASSERT_TRUE(state.pending.has_value());
  EXPECT_EQ(state.pending->account_epoch, 1u);
  EXPECT_TRUE(state.pending->records.empty());
  EXPECT_EQ(state.pending->import_id, answer->preview.import_id);
}

// Also covers a category listed twice: selection is a membership test, so the repeated dictionary
// does not double the counts.
TEST(EngineJoin, PreviewCountsLiveRecordsOfTheChosenCategoriesAndParksThemAll) {
  Joining d;
  d.dictionary_records();
  auto answer = d.preview({Category::dictionary, Category::dictionary});
  ASSERT_TRUE(answer.has_value());
  // The deleted record is not in the cloud's count; the local entry under its id is an upload.
  EXPECT_EQ(answer->cloud, (std::map<Category, std::uint64_t>{{Category::dictionary, 1}}));
  // `kMine` is unknown to the cloud and `kGone` is deleted there, so both count; `kCloudEntry`
  // exists only in the cloud.
  EXPECT_EQ(answer->uploads, (std::map<Category, std::uint64_t>{{Category::dictionary, 2}}));
  EXPECT_EQ(answer->enabled, (ConsentView{true, false}));
  const auto json = base::json::to_value(*answer);
  EXPECT_FALSE(json["cloud"].contains("settings"));
  EXPECT_EQ(json["enabled"], (json::Value{{"settings", true}, {"dictionary", false}}));
  // Every record is parked, the settings record and the deleted one included.
  const auto state = d.engine->load(kAccount).value();
  // The setting, `kCloudEntry` and the deleted `kGone`: three records, although only dictionary
  // was chosen.
  EXPECT_EQ(decode_records(state.pending->records).size(), 3u);
}

// The refusal comes from the service's preview, which runs before the engine saves, so no state
// file may appear. A list with only transcripts is refused like an empty one.
TEST(EngineJoin, PreviewOfNoSyncableCategoryIsRefusedAfterReadingAndSavesNothing) {
  for (const auto& categories : {std::vector<Category>{}, std::vector<Category>{Category::transcripts}}) {
    Joining d;
    auto answer = d.preview(categories);
    ASSERT_FALSE(answer.has_value());
    const auto* error = std::get_if<ApiError>(&answer.error());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->message, local::kChooseCategories);
    EXPECT_FALSE(std::filesystem::exists(d.engine->path(kAccount)));
  }
}

TEST(EngineJoin, OnlyTheLatestPreviewCanBeConfirmed) {
  Joining d;
  const auto first = d.preview({Category::dictionary}).value().preview.import_id;
  // The second preview replaces the parked import, so the first id fails the engine's comparison
  // even though both previews chose the same category.
  ASSERT_TRUE(d.preview({Category::dictionary}).has_value());
  auto confirmed = d.confirm(first);
  ASSERT_FALSE(confirmed.has_value());
  EXPECT_TRUE(std::holds_alternative<failure::NotPreviewed>(confirmed.error()));
}

// With this disposition the cloud record still arrives locally, but the account's consent is never
// touched and the engine state records no joined category.
TEST(EngineJoin, RestoreOnceWritesNoConsentAndJoinsNothing) {
  Joining d;
  d.dictionary_records();
  const auto id = d.preview({Category::dictionary}, local::Disposition::restore_once).value().preview.import_id;
  // Counted after the preview so that the fixture's own writes are left out of the comparison.
  const auto writes = d.remote().writes();
  auto receipt = d.confirm(id);
  ASSERT_TRUE(receipt.has_value());
  EXPECT_TRUE(std::holds_alternative<local::receipt::Applied>(*receipt));
  EXPECT_EQ(d.remote().writes(), writes);
  EXPECT_EQ(d.local_text(kCloudEntry), "cloud");
  const auto state = d.engine->load(kAccount).value();
  EXPECT_FALSE(state.pending.has_value());
  EXPECT_TRUE(state.joined.empty());
}

TEST(EngineJoin, JoiningWritesOneConsentPerCategoryThatIsOffAndRecordsTheJoin) {
  Joining d;
  d.dictionary_records();
  const auto setting = d.setting;
  {
    // What an earlier time on this account left: operations of both categories, an entry that no
    // longer decodes, conflicts and notices, and a known setting beside known entries.
    AccountState before = AccountState::fresh(kAccount);
    before.outbox = {d.queued(hint("old"), kMine, 0).encode(), json::Value("garbage")};
    auto settings_op = d.queued(setting.content, setting.id, 0);
    settings_op.category = Category::settings;
    // Gives an outbox of three: a settings operation, a dictionary operation and an entry that
    // cannot be decoded. Joining both categories has to remove all of them.
    before.outbox.insert(before.outbox.begin(), settings_op.encode());
    before.conflicts = {{kMine, Category::dictionary, std::nullopt, std::nullopt}};
    before.notices = {notice::AccountReset{}};
    // The value 1 is not a record, so this entry must go because it does not decode, whatever its
    // id.
    before.known = {{setting.id, setting.encode()}, {kMine, json::Value(1)}};
    before.paused = true;
    // Saved before the preview, which loads this state and changes only `pending`; the
    // confirmation therefore meets all the old work.
    ASSERT_TRUE(d.engine->save(kAccount, before).has_value());
  }
  const auto id = d.preview({Category::settings, Category::dictionary}).value().preview.import_id;
  const auto writes = d.remote().writes();
  auto receipt = d.confirm(id);
  ASSERT_TRUE(receipt.has_value());
  ASSERT_TRUE(std::holds_alternative<local::receipt::Applied>(*receipt));
  EXPECT_EQ(d.remote().writes(), writes + 1);  // dictionary only: settings was already on

  const auto account = d.remote().account().value().value();
  const auto state = d.engine->load(kAccount).value();
  // Expected generations are read from the account after the confirmation, since writing the
  // dictionary consent changes that toggle.
  EXPECT_EQ(state.joined, (std::map<Category, std::uint64_t>{
                              {Category::settings, account.consent.toggle(Category::settings).generation},
                              {Category::dictionary, account.consent.toggle(Category::dictionary).generation}}));
  EXPECT_EQ(state.consent, account.consent);
  EXPECT_EQ(state.account_epoch, account.account_epoch);
  EXPECT_FALSE(state.paused);
  EXPECT_FALSE(state.pending.has_value());
  EXPECT_TRUE(state.outbox.empty() && state.conflicts.empty() && state.notices.empty());
  // `known` is the cloud's records of the joined categories, the deleted one included.
  EXPECT_EQ(state.known.size(), 3u);
  // Keeping the deleted record as an ancestor lets a later merge know that the cloud's deletion
  // was already seen.
  EXPECT_TRUE(wire::Record::decode(state.known.at(kGone)).value().deleted());
  EXPECT_EQ(d.local_text(kCloudEntry), "cloud");
}

// Here the cloud has no dictionary records, so nothing refills `known` for that category. What
// remains is the settings work alone: its queued operation and its known record. The undecodable
// entry has no readable category and goes with the dictionary's.
TEST(EngineJoin, JoiningTheDictionaryKeepsOnlyTheOtherCategorysWork) {
  Joining d;
  const auto setting = d.setting;
  AccountState before = AccountState::fresh(kAccount);
  auto settings_op = d.queued(setting.content, setting.id, 0);
  settings_op.category = Category::settings;
  before.outbox = {d.queued(hint("old"), kMine, 0).encode(), settings_op.encode(), json::Value("garbage")};
  before.known = {{setting.id, setting.encode()}, {kMine, wire::Record{kMine, d.other, Category::dictionary, 1, hint("x")}.encode()}};
  ASSERT_TRUE(d.engine->save(kAccount, before).has_value());
  const auto id = d.preview({Category::dictionary}).value().preview.import_id;
  ASSERT_TRUE(d.confirm(id).has_value());
  const auto state = d.engine->load(kAccount).value();
  EXPECT_EQ(state.outbox, std::vector<json::Value>{settings_op.encode()});
  EXPECT_EQ(state.known, (std::map<base::Uuid, json::Value>{{setting.id, setting.encode()}}));
}

TEST(EngineJoin, ARecreatedAccountIsAConsentChangeAndAppliesNothing) {
  Joining d;
  d.dictionary_records();
  const auto id = d.preview({Category::dictionary}).value().preview.import_id;
  auto fields = *d.remote().document(d.remote().names().account());
  // The preview parked epoch 1. Raising the stored document to 2 makes it look like a different
  // account under the same uid.
  fields["account_epoch"] = std::uint64_t{2};
  d.remote().put(d.remote().names().account(), fields);
  auto confirmed = d.confirm(id);
  ASSERT_FALSE(confirmed.has_value());
  EXPECT_TRUE(std::holds_alternative<failure::ConsentChanged>(confirmed.error()));
  EXPECT_EQ(d.local_text(kCloudEntry), std::nullopt);
  // The refusal returns before the state is saved, so the parked import is still there.
  EXPECT_TRUE(d.engine->load(kAccount).value().pending.has_value());
}

// The first attempt has already turned dictionary on in the cloud when `still` refuses. The repeat
// finds the toggle on, skips the write and goes straight to the apply.
TEST(EngineJoin, AnAccountChangeDuringTheConfirmationAppliesNothing) {
  Joining d;
  d.dictionary_records();
  const auto id = d.preview({Category::dictionary}).value().preview.import_id;
  auto confirmed = d.confirm(id, [] { return false; });
  ASSERT_FALSE(confirmed.has_value());
  EXPECT_EQ(std::get<RemoteError>(confirmed.error()), RemoteError::superseded);
  EXPECT_EQ(d.local_text(kCloudEntry), std::nullopt);
  const auto state = d.engine->load(kAccount).value();
  EXPECT_TRUE(state.joined.empty());
  // Refused before applying: the same confirmation can be repeated.
  ASSERT_TRUE(d.confirm(id).has_value());
  EXPECT_EQ(d.local_text(kCloudEntry), "cloud");
}

// A stale preview is a normal receipt, not a failure: `confirm` returns a value holding
// `NotApplied`. It still saves, which clears the pending import, so the user needs a new preview.
TEST(EngineJoin, AStalePreviewIsAnsweredWithItsReceiptAndClearsThePendingImport) {
  Joining d;
  d.dictionary_records();
  const auto id = d.preview({Category::dictionary}).value().preview.import_id;
  // Changes a local record after the preview was computed, which is what makes the service report
  // it as stale.
  d.local_hint(kMine, "edited meanwhile");
  auto receipt = d.confirm(id);
  ASSERT_TRUE(receipt.has_value());
  const auto* refused = std::get_if<local::receipt::NotApplied>(&*receipt);
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(refused->reason, local::NotApplied::stale_preview);
  const auto state = d.engine->load(kAccount).value();
  EXPECT_FALSE(state.pending.has_value());
  EXPECT_TRUE(state.joined.empty());
}

// The engine's parked id still matches here, because a file import goes through the service alone.
// The refusal has to come from checking the service's pending preview, which is now the file's.
TEST(EngineJoin, AFileImportPreviewMeanwhileMakesTheCloudPreviewUnconfirmable) {
  Joining d;
  const auto id = d.preview({Category::dictionary}).value().preview.import_id;
  ASSERT_TRUE(d.service
                  ->preview({}, {Category::dictionary}, local::Mode::merge, local::Disposition::restore_once,
                            base::Uuid::v4(), local::source::File{})
                  .has_value());
  auto confirmed = d.confirm(id);
  ASSERT_FALSE(confirmed.has_value());
  EXPECT_TRUE(std::holds_alternative<failure::NotPreviewed>(confirmed.error()));
}

}  // namespace
}  // namespace account_sync::sync
