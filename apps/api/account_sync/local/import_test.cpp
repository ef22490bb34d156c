// Imports, rollbacks, the export and the theme over the real desktop stores in a temporary folder:
// what a preview shows, what an apply writes with the user's choices, how a rollback and its own
// rollback restore, and the answers that refuse a stale or undecided import.
#include <gtest/gtest.h>

#include "apps/api/account_sync/local/real_stores_testing.h"
#include "apps/api/account_sync/local/service.h"
#include "apps/api/account_sync/portable/capabilities_fake.h"
#include "apps/api/account_sync/portable/stores_fake.h"
#include "apps/api/vocabulary/validate.h"
#include "base/fs/read.h"
#include "base/testing/temp_dir.h"

namespace account_sync::local {
namespace {

using portable::FakeCapabilities;
using wire::Category;
using wire::SettingKey;

// Dereferences the parse without a check, so it is meant for well-formed literals only.
base::Uuid id_of(const char* text) { return *base::Uuid::parse(text); }

// The ids rise in the order kA, kB, kC, kNew, kOther. As the dictionary is sorted by id, that is
// also the order in which the tests expect the hints after an import.
const base::Uuid kA = id_of("10000000-0000-4000-8000-00000000000a");
const base::Uuid kB = id_of("10000000-0000-4000-8000-00000000000b");
const base::Uuid kC = id_of("10000000-0000-4000-8000-00000000000c");
const base::Uuid kNew = id_of("20000000-0000-4000-8000-000000000001");
const base::Uuid kOther = id_of("20000000-0000-4000-8000-000000000002");
const base::Uuid kThere = id_of("30000000-0000-4000-8000-000000000003");  // the exporting device

// Uses the id derived from the key, as the service does, so a test can find the setting again
// through wire::setting_id.
wire::ExportRecord setting(SettingKey key, wire::Setting::Value value) {
  return {wire::setting_id(key), kThere, wire::Data{wire::Setting{key, std::move(value)}}};
}
// The hint is enabled, like the local ones the bench stores; that is what makes an incoming
// "Alpha" under kA fully equal to the local entry and not a conflict.
wire::ExportRecord hint(const base::Uuid& id, std::string text) {
  return {id, kThere, wire::Data{wire::Entry{wire::Entry::Kind::hint, true, std::move(text), ""}}};
}

// The service over the real stores. The folder is declared first because the desk and the service
// are built on its path, and members are destroyed in reverse, so it outlives them.
struct Bench {
  base::testing::TempDir root;
  Desk desk{root.path()};
  std::shared_ptr<FakeCapabilities> capabilities = std::make_shared<FakeCapabilities>();
  std::shared_ptr<Service> service;

  // Local hints A "Alpha", B "Beta", C "Gamma", in id order; interface language English.
  Bench() {
    // Makes the model "ghost" unknown on this device, which is why the incoming transcription
    // model is preserved beside the local value instead of applied.
    capabilities->speech["ghost"] = portable::Availability::unknown_model;
    service = Service::open(root.path() / "account-sync", desk.stores, capabilities).value();
    edit([](portable::Local& local) {
      local.vocabulary.hints = {{kA, "Alpha", true}, {kB, "Beta", true}, {kC, "Gamma", true}};
    });
  }
  portable::Local load() const { return desk.stores->load().value(); }
  // A change made elsewhere in the application, outside account sync.
  void edit(const std::function<void(portable::Local&)>& change) {
    // The store call takes the data as it was and as it should be, so both are kept here. A failed
    // ASSERT leaves only this helper; the calling test goes on.
    const auto before = load();
    auto after = before;
    change(after);
    ASSERT_TRUE(desk.stores->store(before, after).has_value());
  }
  State state() const { return service->read_state().value(); }
  std::vector<std::string> hints() const {
    std::vector<std::string> out;
    for (const auto& h : load().vocabulary.hints) out.push_back(h.text);
    return out;
  }
  Preview preview(Mode mode, std::vector<Category> categories = {Category::settings, Category::dictionary}) {
    auto view = service->preview(incoming(), categories, mode, Disposition::restore_once, kThere, source::File{});
    // The error is read only if the expectation fails, because gtest evaluates the streamed
    // message in that case alone. The test then continues with an empty Preview.
    EXPECT_TRUE(view.has_value()) << view.error().message;
    return view.value_or(Preview{});
  }
  // A setting that applies, one that is kept beside the local value, an entry equal to A, one in
  // conflict with B, a new one with C's text and a new one.
  static std::vector<wire::ExportRecord> incoming() {
    // Together with the local A, B and C these six records give two settings, one unchanged entry,
    // one conflict and two additions. No record carries kC, so replace_selected has something to
    // remove.
    return {setting(SettingKey::ui_language, std::string("he")),
            setting(SettingKey::transcription_model, wire::Model{"openai", "ghost"}),
            hint(kA, "Alpha"),
            hint(kB, "Beta two"),
            hint(kNew, "Gamma"),
            hint(kOther, "Delta")};
  }
};

// Pins the exact text of a preview, key order included, since the pending import is read back from
// such text. The values need not make sense together; they only fill the fields.
TEST(LocalPreviewRecords, WrittenInOrderWithEveryKeyAndReadBackWithoutCurrent) {
  Preview view;
  view.import_id = kA;
  view.export_id = kB;
  view.mode = Mode::replace_selected;
  view.categories = {Category::settings, Category::dictionary};
  view.expected_local_revision = 7;
  // `current` is left empty on purpose: it has to be written as null, and to read back the same
  // whether it is null or missing.
  view.settings = {SettingChange{kC, SettingKey::ui_language, std::nullopt, "he", json::Value{{"outcome", "applied"}}}};
  view.dictionary.added = {EntryView{kNew, json::Value::object()}};
  view.dictionary.conflicts = {EntryConflict{kOther, json::Value::object(), json::Value::object()}};
  view.apply_ids = {kC, kNew};
  view.conflict_ids = {kOther};
  const std::string text = base::json::to_text(view);
  EXPECT_EQ(text,
            R"({"import_id":"10000000-0000-4000-8000-00000000000a","export_id":"10000000-0000-4000-8000-00000000000b",)"
            R"("mode":"replace_selected","categories":["settings","dictionary"],"disposition":"restore_once",)"
            R"("expected_local_revision":7,"settings":[{"id":"10000000-0000-4000-8000-00000000000c",)"
            R"("key":"ui_language","current":null,"incoming":"he","outcome":{"outcome":"applied"}}],)"
            R"("dictionary":{"added":[{"id":"20000000-0000-4000-8000-000000000001","entry":{}}],"unchanged":0,)"
            R"("conflicts":[{"id":"20000000-0000-4000-8000-000000000002","local":{},"incoming":{}}],"removed":[],)"
            R"("overlapping":0,"reordered":false},"apply_ids":["10000000-0000-4000-8000-00000000000c",)"
            R"("20000000-0000-4000-8000-000000000001"],"preserve_ids":[],)"
            R"("conflict_ids":["20000000-0000-4000-8000-000000000002"]})");
  auto back = base::json::read<Preview>(text);
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(*back, view);

  // `current` alone may be left out; any other key is required.
  std::string without_current = text;
  without_current.erase(without_current.find(R"("current":null,)"), std::string(R"("current":null,)").size());
  auto read = base::json::read<Preview>(without_current);
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_EQ(*read, view);
  std::string without_reordered = text;
  // 18 is the length of the erased text, its leading comma included. What remains is still valid
  // JSON, so the read fails for the missing key and not for broken syntax.
  without_reordered.replace(without_reordered.find(R"(,"reordered":false)"), 18, "");
  EXPECT_FALSE(base::json::read<Preview>(without_reordered).has_value());
}

// Walks through one preview of the bench's records in merge mode, checks that the same view is
// what got stored, then previews again to see the first one replaced.
TEST(LocalPreview, ShowsEachSettingAndEntryAndKeepsThePendingImport) {
  Bench b;
  const Preview merge = b.preview(Mode::merge);
  const auto ui = wire::setting_id(SettingKey::ui_language);
  const auto model = wire::setting_id(SettingKey::transcription_model);
  EXPECT_EQ(merge.categories, (std::vector<Category>{Category::settings, Category::dictionary}));
  EXPECT_EQ(merge.expected_local_revision, b.state().local_revision);
  ASSERT_EQ(merge.settings.size(), 2u);
  EXPECT_EQ(merge.settings[0].key, SettingKey::ui_language);
  EXPECT_EQ(merge.settings[0].current, json::Value("en"));
  EXPECT_EQ(merge.settings[0].incoming, json::Value("he"));
  EXPECT_EQ(merge.settings[0].outcome, (json::Value{{"outcome", "applied"}}));
  EXPECT_EQ(merge.settings[1].outcome["outcome"], "preserved");
  // Settings come first, then the entries in the order of the records. kA is listed although it is
  // unchanged; kB is missing because it waits for a choice.
  EXPECT_EQ(merge.apply_ids, (std::vector<base::Uuid>{ui, kA, kNew, kOther}));
  EXPECT_EQ(merge.preserve_ids, (std::vector<base::Uuid>{model}));
  EXPECT_EQ(merge.conflict_ids, (std::vector<base::Uuid>{kB}));
  const auto& dict = merge.dictionary;
  ASSERT_EQ(dict.added.size(), 2u);
  EXPECT_EQ(dict.added[0].id, kNew);
  EXPECT_EQ(dict.unchanged, 1u);
  ASSERT_EQ(dict.conflicts.size(), 1u);
  EXPECT_EQ(dict.conflicts[0].local["text"], "Beta");
  EXPECT_EQ(dict.conflicts[0].incoming["text"], "Beta two");
  EXPECT_TRUE(dict.removed.empty());
  EXPECT_EQ(dict.overlapping, 1u);  // "Gamma" under another id
  // The local hints are already in id order; it is the two added entries that make this true.
  EXPECT_TRUE(dict.reordered);

  const auto stored = b.state().preview;
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->view, merge);
  // All six records are kept, the preserved setting and the conflicting entry included, because
  // the user's choices come only with the apply.
  EXPECT_EQ(stored->records.size(), 6u);
  EXPECT_EQ(b.service->pending_source(merge.import_id).value(), std::optional<Source>(source::File{}));

  // A second preview replaces the first; replace_selected lists the local entry the file lacks.
  const Preview replace = b.preview(Mode::replace_selected);
  EXPECT_EQ(b.service->pending_source(merge.import_id).value(), std::nullopt);
  // "Gamma" arrives under kNew, but removal goes by id, so the local entry kC is still listed. kB
  // is in the import and therefore a conflict, not a removal.
  ASSERT_EQ(replace.dictionary.removed.size(), 1u);
  EXPECT_EQ(replace.dictionary.removed[0].id, kC);
  EXPECT_EQ(replace.dictionary.removed[0].entry["text"], "Gamma");
}

// The categories given by the caller decide which records are kept at all, and the stored list is
// free of repeats and in a fixed order.
TEST(LocalPreview, CategoriesAreNormalisedAndLimitTheRecords) {
  Bench b;
  const Preview view = b.preview(Mode::replace_selected, {Category::dictionary});
  EXPECT_TRUE(view.settings.empty() && view.preserve_ids.empty());
  EXPECT_EQ(view.apply_ids, (std::vector<base::Uuid>{kA, kNew, kOther}));
  // Four of the six records are hints; the two settings are not even stored with the pending
  // import.
  EXPECT_EQ(b.state().preview->records.size(), 4u);
  EXPECT_EQ(b.preview(Mode::merge, {Category::dictionary, Category::settings, Category::dictionary}).categories,
            (std::vector<Category>{Category::settings, Category::dictionary}));
  // Settings alone: nothing of the dictionary is shown, and its order is not judged.
  const Preview settings = b.preview(Mode::replace_selected, {Category::settings});
  EXPECT_TRUE(settings.dictionary.added.empty() && settings.dictionary.removed.empty());
  EXPECT_FALSE(settings.dictionary.reordered);

  // The bytes of the state file are compared, so the two refusals below are shown to write
  // nothing, not even the same content in another form.
  const auto before = base::fs::read_file(b.service->state_path()).value();
  for (const auto& categories : {std::vector<Category>{}, std::vector<Category>{Category::transcripts}}) {
    auto refused = b.service->preview(Bench::incoming(), categories, Mode::merge, Disposition::restore_once, kThere,
                                      source::File{});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, kChooseCategories);
  }
  EXPECT_EQ(base::fs::read_file(b.service->state_path()).value(), before);
}

// Follows one import from a refusal for a missing choice, through the apply and the state it
// leaves, to a repeat of the same request.
TEST(LocalApply, WritesTheChosenRecordsOnceAndAnswersTheSameReceiptAgain) {
  Bench b;
  const Preview view = b.preview(Mode::merge);
  // kB is in conflict and no choice is given. The refusal leaves the import pending, so the next
  // call can use the same id.
  const auto missing = b.service->apply(view.import_id, {}).value();
  EXPECT_EQ(std::get<receipt::NotApplied>(missing).reason, NotApplied::conflict);

  const auto revision = b.state().local_revision;
  // kB needs its choice; the one for kOther is voluntary and shows that a record without a
  // conflict can be declined as well.
  const Receipt answer = b.service->apply(view.import_id, {{kB, Choice::incoming}, {kOther, Choice::local}}).value();
  ASSERT_TRUE(std::holds_alternative<receipt::Applied>(answer));
  const auto& applied = std::get<receipt::Applied>(answer);
  EXPECT_EQ(applied.local_revision, revision + 1);
  EXPECT_EQ(applied.outcomes.at(SettingKey::ui_language), (json::Value{{"outcome", "applied"}}));
  EXPECT_EQ(applied.outcomes.at(SettingKey::transcription_model)["outcome"], "preserved");
  // "Delta" was declined by its choice although it had no conflict.
  EXPECT_EQ(b.hints(), (std::vector<std::string>{"Alpha", "Beta two", "Gamma", "Gamma"}));
  EXPECT_EQ(b.load().settings.ui_language, transcription::TextLanguage::he);

  const State state = b.state();
  EXPECT_FALSE(state.preview.has_value());
  EXPECT_EQ(state.committed, view.import_id);
  EXPECT_EQ(state.origins.at(kB), kThere);
  // A declined record leaves no trace: its entry was not written, so no origin was recorded for it
  // either.
  EXPECT_FALSE(state.origins.contains(kOther));
  ASSERT_TRUE(state.snapshot.has_value());
  EXPECT_EQ(state.snapshot->id, applied.rollback_snapshot_id);
  EXPECT_EQ(state.snapshot->touched, view.categories);
  // The preserved model did not become the local setting, but it is not lost: it is held in the
  // shadow.
  EXPECT_TRUE(state.shadow.contains(SettingKey::transcription_model));

  // No choices are passed this time, which would be a conflict for a pending import. The equal
  // answer shows that the stored receipt is returned before anything else is checked.
  EXPECT_EQ(b.service->apply(view.import_id, {}).value(), answer);
  EXPECT_EQ(b.state().local_revision, revision + 1);
  // The apply already cleared the pending import, so there is nothing to drop, and the call still
  // succeeds.
  ASSERT_TRUE(b.service->discard_preview(view.import_id).has_value());
}

TEST(LocalApply, ReplaceSelectedRemovesWhatTheFileLacks) {
  Bench b;
  const Preview view = b.preview(Mode::replace_selected, {Category::dictionary});
  ASSERT_TRUE(std::holds_alternative<receipt::Applied>(
      b.service->apply(view.import_id, {{kB, Choice::local}}).value()));
  // The "Gamma" seen here is the incoming entry kNew: the local one, kC, was removed because the
  // import lacks its id. "Beta" stays by its local choice, although the mode is replace.
  EXPECT_EQ(b.hints(), (std::vector<std::string>{"Alpha", "Beta", "Gamma", "Delta"}));
  // The import also carried a language, but settings were not among the chosen categories.
  EXPECT_EQ(b.load().settings.ui_language, transcription::TextLanguage::en);
}

// Covers both ways to be stale: an id that is not the pending one, and a pending import whose
// local data has changed since its preview.
TEST(LocalApply, AStaleOrUnknownImportChangesNothing) {
  Bench b;
  const Preview view = b.preview(Mode::merge);
  const auto choices = std::map<base::Uuid, Choice>{{kB, Choice::incoming}};
  const auto unknown = b.service->apply(kNew, choices).value();
  EXPECT_EQ(std::get<receipt::NotApplied>(unknown), (receipt::NotApplied{kNew, NotApplied::stale_preview}));

  // The edited entry had no conflict in the preview. Staleness goes by the revision of the local
  // data as a whole, not by the entries the import would touch.
  b.edit([](portable::Local& local) { local.vocabulary.hints[0].text = "Alpha edited"; });
  const auto stale = b.service->apply(view.import_id, choices).value();
  EXPECT_EQ(std::get<receipt::NotApplied>(stale), (receipt::NotApplied{view.import_id, NotApplied::stale_preview}));
  EXPECT_EQ(b.hints(), (std::vector<std::string>{"Alpha edited", "Beta", "Gamma"}));
  const State state = b.state();
  EXPECT_TRUE(state.preview.has_value());
  // Refusals are not stored as receipts. Only a committed change answers a repeated request from
  // the state.
  EXPECT_TRUE(state.receipts.empty());
}

// The stores held in memory, for what the real ones cannot be made to do on demand.
struct MemoryBench {
  // The folder and the stores are declared before the service because its initializer uses both.
  base::testing::TempDir dir;
  std::shared_ptr<portable::FakeStores> stores = std::make_shared<portable::FakeStores>();
  std::shared_ptr<Service> service = Service::open(dir.path(), stores, std::make_shared<FakeCapabilities>()).value();

  // The smallest import that writes something: one language change and no dictionary, hence no
  // conflict and no choice to pass.
  Preview preview_language() {
    return service
        ->preview({setting(SettingKey::ui_language, std::string("he"))}, {Category::settings}, Mode::merge,
                  Disposition::restore_once, kThere, source::File{})
        .value();
  }
};

// The stores refuse one write in the middle of the commit; afterwards the data, the journal and
// the state must all look as if the apply had never been called.
TEST(LocalApply, AFailedWriteAnswersStorageFailedAndKeepsThePendingImport) {
  MemoryBench b;
  const Preview view = b.preview_language();
  const State before = b.service->read_state().value();
  b.stores->failing_stores = 1;  // the write fails, the undo succeeds
  const auto answer = b.service->apply(view.import_id, {}).value();
  EXPECT_EQ(std::get<receipt::NotApplied>(answer), (receipt::NotApplied{view.import_id, NotApplied::storage_failed}));
  EXPECT_EQ(b.stores->held.settings.ui_language, transcription::TextLanguage::en);
  // A journal still there would mean the commit was left unfinished; with the undo done, none
  // remains.
  EXPECT_FALSE(std::filesystem::exists(b.service->journal_path()));
  EXPECT_EQ(b.service->read_state().value(), before);
  // Nothing was stored, so the same import can still be applied.
  EXPECT_TRUE(std::holds_alternative<receipt::Applied>(b.service->apply(view.import_id, {}).value()));
}

// Runs the same rollback twice: once with the earlier active mode still among the profiles, once
// with it deleted after the import.
TEST(LocalRollback, RestoresTheActiveModeOnlyWhileThatModeExists) {
  for (const bool still_there : {true, false}) {
    SCOPED_TRACE(still_there);
    MemoryBench b;
    b.stores->held.modes = portable::Modes{"regular", {{"regular", "regular"}, {"work", "super"}}, std::nullopt};
    const Preview view = b.preview_language();
    const auto applied = std::get<receipt::Applied>(b.service->apply(view.import_id, {}).value());
    // Stands for a switch made by the user after the import. The before image holds "regular" as
    // active, so a rollback would bring that back.
    b.stores->held.modes->active = "work";
    // The first profile is "regular", the very mode the rollback wants to activate.
    if (!still_there) b.stores->held.modes->profiles.erase(b.stores->held.modes->profiles.begin());
    // Asked for after the changes above, so the rollback is given the current revision and is not
    // refused as stale.
    const auto revision = b.service->projection().value().local_revision;
    const auto answer = b.service->rollback(view.import_id, applied.rollback_snapshot_id, revision).value();
    ASSERT_TRUE(std::holds_alternative<receipt::Applied>(answer));
    EXPECT_EQ(b.stores->held.settings.ui_language, transcription::TextLanguage::en);
    // With "regular" gone, "work" stays active, so the active mode always names a profile that
    // exists.
    EXPECT_EQ(b.stores->held.modes->active, still_there ? "regular" : "work");
    // The profiles themselves are not rolled back: a deleted one stays deleted, which leaves one
    // of the two.
    EXPECT_EQ(b.stores->held.modes->profiles.size(), still_there ? 2u : 1u);
    // No theme was ever set here, so the receipt has none to report.
    EXPECT_FALSE(std::get<receipt::Applied>(answer).theme.has_value());
  }
}

// A rollback is a commit with a snapshot of its own, so undoing it brings the import back. The
// test goes there and back and repeats one request on the way.
TEST(LocalRollback, UndoesTheImportThenItsOwnRollbackAndRepeatsItsAnswer) {
  Bench b;
  const Preview view = b.preview(Mode::merge);
  const auto applied =
      std::get<receipt::Applied>(b.service->apply(view.import_id, {{kB, Choice::incoming}}).value());
  // Sorted by id: the second "Gamma" is kNew, which comes after the local kC and before kOther.
  const std::vector<std::string> imported{"Alpha", "Beta two", "Gamma", "Gamma", "Delta"};
  ASSERT_EQ(b.hints(), imported);

  // A point that is not the current one.
  EXPECT_EQ(std::get<receipt::NotApplied>(b.service->rollback(view.import_id, kNew, applied.local_revision).value()),
            (receipt::NotApplied{view.import_id, NotApplied::invalid}));

  const Receipt undone = b.service->rollback(view.import_id, applied.rollback_snapshot_id, applied.local_revision).value();
  ASSERT_TRUE(std::holds_alternative<receipt::Applied>(undone));
  const auto& first = std::get<receipt::Applied>(undone);
  EXPECT_EQ(first.local_revision, applied.local_revision + 1);
  // The new snapshot takes the place of the one just used; its id is what the redo below has to
  // name.
  EXPECT_NE(first.rollback_snapshot_id, applied.rollback_snapshot_id);
  EXPECT_EQ(b.hints(), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
  EXPECT_EQ(b.load().settings.ui_language, transcription::TextLanguage::en);
  // The rollback restores what the import recorded beside the data as well: the kept model and the
  // origins go back to what they were.
  EXPECT_TRUE(b.state().shadow.empty());
  EXPECT_FALSE(b.state().origins.contains(kB));

  // The same request again: the same answer, nothing moves.
  EXPECT_EQ(b.service->rollback(view.import_id, applied.rollback_snapshot_id, 0).value(), undone);
  EXPECT_EQ(b.state().local_revision, first.local_revision);

  // The import id is the same as in the first rollback, but the snapshot differs, so this is a new
  // request and not a repeat.
  const Receipt redone = b.service->rollback(view.import_id, first.rollback_snapshot_id, first.local_revision).value();
  ASSERT_TRUE(std::holds_alternative<receipt::Applied>(redone));
  EXPECT_EQ(b.hints(), imported);
  EXPECT_EQ(b.load().settings.ui_language, transcription::TextLanguage::he);
  EXPECT_TRUE(b.state().shadow.contains(SettingKey::transcription_model));
}

// An edit made after the import would be lost by restoring the old image, so the rollback has to
// be refused.
TEST(LocalRollback, ALocalChangeSinceMakesItStale) {
  Bench b;
  const Preview view = b.preview(Mode::merge, {Category::dictionary});
  const auto applied =
      std::get<receipt::Applied>(b.service->apply(view.import_id, {{kB, Choice::local}}).value());
  b.edit([](portable::Local& local) { local.vocabulary.hints.push_back({std::nullopt, "Epsilon", true}); });
  const auto stale = b.service->rollback(view.import_id, applied.rollback_snapshot_id, applied.local_revision).value();
  EXPECT_EQ(std::get<receipt::NotApplied>(stale), (receipt::NotApplied{view.import_id, NotApplied::stale_preview}));
  // The hint added after the import is still the last one, so nothing was restored.
  EXPECT_EQ(b.hints().back(), "Epsilon");
}

// Naming another id succeeds without touching the state file; naming the pending one clears it.
TEST(LocalDiscard, DropsOnlyThePendingImportNamed) {
  Bench b;
  const Preview view = b.preview(Mode::merge);
  const auto before = base::fs::read_file(b.service->state_path()).value();
  ASSERT_TRUE(b.service->discard_preview(kNew).has_value());
  EXPECT_EQ(base::fs::read_file(b.service->state_path()).value(), before);
  ASSERT_TRUE(b.service->discard_preview(view.import_id).has_value());
  EXPECT_FALSE(b.state().preview.has_value());
}

// Mixes entries from an import, one untouched local entry and one added later without an id, to
// see which device each is credited to.
TEST(LocalExport, CarriesTheProjectedSettingsAndIdentifiedEntriesWithTheirOrigins) {
  Bench b;
  const Preview view = b.preview(Mode::merge, {Category::dictionary});
  // Writes kA, kB, kNew and kOther. A merge leaves kC alone, so it keeps this device as its
  // origin.
  ASSERT_TRUE(b.service->apply(view.import_id, {{kB, Choice::incoming}}).has_value());
  b.edit([](portable::Local& local) { local.vocabulary.hints.push_back({std::nullopt, "Epsilon", true}); });

  const auto backup = b.service->export_backup(1'772'841'600'000).value();
  EXPECT_EQ(backup.created_at_ms, 1'772'841'600'000u);
  ASSERT_FALSE(backup.settings.empty());
  // Strictly smaller, so the settings are in key order and no key appears twice.
  for (std::size_t i = 1; i < backup.settings.size(); ++i)
    EXPECT_LT(std::get<wire::Setting>(backup.settings[i - 1].data.value).key,
              std::get<wire::Setting>(backup.settings[i].data.value).key);
  const auto device = b.state().device_id;
  // The import was limited to the dictionary, so the settings still count as this device's own.
  EXPECT_EQ(backup.settings[0].origin_device_id, device);
  // kA, kB, kC, kNew, kOther and Epsilon. An entry needs an id to be exported, and Epsilon was
  // stored without one.
  ASSERT_EQ(backup.dictionary.size(), 6u);  // Epsilon got its identity from the export's refresh
  // Every entry the import wrote, an unchanged one included, now comes from the exporting device.
  for (const auto& record : backup.dictionary)
    EXPECT_EQ(record.origin_device_id,
              record.id == kA || record.id == kB || record.id == kNew || record.id == kOther ? kThere : device);
  // The text of a backup must decode to an equal backup, or an export could not be imported again.
  EXPECT_EQ(wire::Backup::decode(backup.text()).value(), backup);
}

// Each correction is tiny and has its own id, so it is the number of entries that the export
// objects to.
TEST(LocalExport, RefusesADictionaryAPortableFileCannotHold) {
  base::testing::TempDir dir;
  auto stores = std::make_shared<portable::FakeStores>();
  for (int i = 0; i < 201; ++i) stores->held.vocabulary.corrections.push_back({base::Uuid::v4(), "a", "b", true});
  auto service = Service::open(dir.path(), stores, std::make_shared<FakeCapabilities>()).value();
  auto refused = service->export_backup(0);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, kExportTooLarge);
}

TEST(LocalExport, RefusesAnEntryItsOwnImportWouldRefuseAndKeepsIt) {
  base::testing::TempDir dir;
  auto stores = std::make_shared<portable::FakeStores>();
  // Put straight into the fake stores, so the entries get there without passing the service first.
  stores->held.vocabulary.hints = {{base::Uuid::v4(), "Quillo", true}, {base::Uuid::v4(), "\xEF\xBB\xBF", false}};
  auto service = Service::open(dir.path(), stores, std::make_shared<FakeCapabilities>()).value();
  auto refused = service->export_backup(0);
  ASSERT_FALSE(refused.has_value());
  // The message is that of the vocabulary's own limits, unlike the previous test, where the export
  // as a whole was too large.
  EXPECT_EQ(refused.error().message, vocabulary::limits_error().message);
  // The refusal neither skips nor deletes an entry: both hints are still in the stores.
  EXPECT_EQ(stores->held.vocabulary.hints.size(), 2u);
}

// First which pairs are accepted, then that storing the same pair twice changes nothing the second
// time.
TEST(LocalTheme, ValidatesAndWritesOnlyANewPair) {
  Bench b;
  struct Case {
    std::string id;
    std::string kind;
    bool accepted;
  };
  // An id of 64 characters passes and one of 65 does not; an empty id, an underscore or a space is
  // refused. The kind must match exactly, so "Dark" fails where "dark" passes.
  const Case cases[] = {
      {"solar-night-2", "dark", true}, {"Paper", "light", true},          {std::string(64, 'a'), "dark", true},
      {"solar_night", "dark", false},  {"solar night", "dark", false},    {"", "dark", false},
      {std::string(65, 'a'), "dark", false}, {"paper", "Dark", false},    {"paper", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id + "/" + c.kind);
    auto set = b.service->set_theme(c.id, c.kind);
    EXPECT_EQ(set.has_value(), c.accepted);
    if (!set) {
      EXPECT_EQ(set.error().message, kUnknownTheme);
    }
  }
  // The last accepted case left another theme, so this call really writes. The counter and the
  // state are read after it, as the baseline for the repeat.
  ASSERT_TRUE(b.service->set_theme("paper", "light").has_value());
  const auto counter = b.service->watch().read().value;
  const State recorded = b.state();
  EXPECT_EQ(recorded.theme, (portable::Theme{"paper", "light"}));
  ASSERT_TRUE(b.service->set_theme("paper", "light").has_value());
  // An equal pair must not wake those who watch the counter, and the state must not gain a new
  // revision.
  EXPECT_EQ(b.service->watch().read().value, counter);
  EXPECT_EQ(b.state(), recorded);
}

// Compares the status of a new service, which has nothing to report, with the status after an
// import that preserved one setting and a theme set later.
TEST(LocalStatus, ReportsTheRollbackPointKeptValuesAndTheme) {
  Bench b;
  const LocalStatus fresh = b.service->status().value();
  EXPECT_FALSE(fresh.last_import.has_value() || fresh.theme.has_value());
  EXPECT_TRUE(fresh.kept.empty());

  const Preview view = b.preview(Mode::merge);
  const auto applied = std::get<receipt::Applied>(b.service->apply(view.import_id, {{kB, Choice::local}}).value());
  ASSERT_TRUE(b.service->set_theme("paper", "dark").has_value());
  const LocalStatus status = b.service->status().value();
  ASSERT_TRUE(status.last_import.has_value());
  // Both revisions are written: the one the import produced and the one the state has now. The
  // second is read from the state because the theme was set after the import.
  EXPECT_EQ(base::json::to_text(*status.last_import),
            R"({"import_id":")" + view.import_id.to_string() + R"(","rollback_snapshot_id":")" +
                applied.rollback_snapshot_id.to_string() + R"(","local_revision":)" +
                std::to_string(applied.local_revision) + R"(,"current_revision":)" +
                std::to_string(b.state().local_revision) + R"(,"categories":["settings","dictionary"]})");
  // Only the model is kept: the language applied. Its reason comes from the bench, which declares
  // "ghost" an unknown model.
  ASSERT_EQ(status.kept.size(), 1u);
  EXPECT_EQ(base::json::to_text(status.kept[0]),
            R"({"key":"transcription_model","value":{"model":"ghost","provider":"openai"},"reason":"unknown_model"})");
  EXPECT_EQ(status.theme, (portable::Theme{"paper", "dark"}));
}

}  // namespace
}  // namespace account_sync::local
