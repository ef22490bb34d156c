/*
 * Runs the service against a real temporary folder and in-memory stores whose calls are counted
 * and can be made to fail. The tests go from the state file's format through `commit`, `recover`
 * and `refresh` to `apply_remote`, each resting on the steps before it. Results are judged by
 * three things: the bytes of `portable.json` and `journal.json`, the content and call counts of
 * the fake stores, and the commit counter. Interrupted commits are staged by placing files in the
 * folder before the service opens, or by a set number of failing store calls.
 */
#include "apps/api/account_sync/local/service.h"

#include <gtest/gtest.h>

#include "apps/api/account_sync/portable/capabilities_fake.h"
#include "apps/api/account_sync/portable/stores_fake.h"
#include "base/fs/atomic_file.h"
#include "base/fs/read.h"
#include "base/sha256.h"
#include "base/testing/temp_dir.h"
#include "apps/api/account_sync/portable/apply.h"
#include "apps/api/vocabulary/validate.h"

namespace account_sync::local {
namespace {

using portable::FakeCapabilities;
using portable::FakeStores;

// A fixed id lets the tests compare whole JSON texts byte for byte.
const std::string kDevice = "11111111-2222-4333-8444-555555555555";
const std::string kStorageMessage =
    "Backup and sync state could not be saved. Your settings and dictionary were not intentionally changed.";

// The folder and the fake stores belong to the bench, not to the service, so opening a second
// service on one bench stands for the next start of the process.
struct Bench {
  base::testing::TempDir dir;
  std::shared_ptr<FakeStores> stores = std::make_shared<FakeStores>();
  std::shared_ptr<FakeCapabilities> capabilities = std::make_shared<FakeCapabilities>();

  std::filesystem::path folder() const { return dir / "account-sync"; }
  // `value()` throws when opening fails, so a test that expects a failure calls `Service::open`
  // itself.
  std::shared_ptr<Service> open() { return Service::open(folder(), stores, capabilities).value(); }
  // Creates the folder as well, because files are often placed before the service has been opened.
  void put(const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories(folder());
    ASSERT_TRUE(base::fs::write_file_atomically(folder() / name, bytes).has_value());
  }
  std::string file(const std::string& name) const {
    return base::fs::read_file(folder() / name).value_or("<none>");
  }
};

// The entry already has an id, so a refresh has nothing to assign and makes no store call on its
// account.
transcription::HintEntry hint(std::string text) { return {base::Uuid::v4(), std::move(text), true}; }

// Theme, shadows and origins are empty on both sides, so only the stores' content differs. The
// receipt's revision 0 is not checked against the state; `commit` stores the receipt as given.
Change change_to(const portable::Local& before, const portable::Local& after) {
  const auto key = base::Uuid::v4();
  return Change{.key = key,
                .before = Image{before, std::nullopt, {}, {}},
                .after = Image{after, std::nullopt, {}, {}},
                .snapshot = std::nullopt,
                .receipt = receipt::Applied{.import_id = key, .local_revision = 0, .rollback_snapshot_id = key, .outcomes = {}, .theme = std::nullopt}};
}

TEST(LocalState, AMissingFileReadsAsAFreshStateEachTimeWithoutWriting) {
  Bench b;
  auto service = b.open();
  auto one = service->read_state();
  auto two = service->read_state();
  ASSERT_TRUE(one.has_value() && two.has_value());
  EXPECT_EQ(one->version, 1u);
  EXPECT_EQ(one->local_revision, 0u);
  EXPECT_EQ(one->digest, "");
  // Two reads give two ids, which shows that a fresh state is neither cached nor written by
  // reading it.
  EXPECT_NE(one->device_id, two->device_id);
  EXPECT_EQ(b.file("portable.json"), "<none>");
}

TEST(LocalState, ReadingTakesDefaultsSkipsUndeclaredMembersAndRefusesTheRest) {
  const std::string minimal =
      R"({"version":1,"device_id":")" + kDevice + R"(","local_revision":7,"digest":"ab","extra":{"x":1}})";
  {
    Bench b;
    b.put("portable.json", minimal);
    auto service = b.open();
    auto state = service->read_state();
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->local_revision, 7u);
    EXPECT_TRUE(state->origins.empty() && state->shadow.empty() && state->receipts.empty());
    EXPECT_FALSE(state->theme || state->preview || state->snapshot || state->committed);
    // Every member is written, absent ones as null, and the undeclared one is gone.
    ASSERT_TRUE(service->write_state(*state).has_value());
    EXPECT_EQ(b.file("portable.json"),
              R"({"version":1,"device_id":")" + kDevice +
                  R"(","local_revision":7,"digest":"ab","origins":{},"shadow":{},"theme":null,"preview":null,)"
                  R"("snapshot":null,"receipts":[],"committed":null})");
  }
  struct Case {
    const char* what;
    std::string bytes;
  };
  // One rule is broken per case: a member without a default is left out, a member appears twice, a
  // number does not fit the unsigned revision, a tag is unknown, or the text ends early.
  const Case refused[] = {
      {"no digest", R"({"version":1,"device_id":")" + kDevice + R"(","local_revision":7})"},
      {"no device", R"({"version":1,"local_revision":7,"digest":""})"},
      {"repeated member", R"({"version":1,"version":1,"device_id":")" + kDevice + R"(","local_revision":7,"digest":""})"},
      {"negative revision", R"({"version":1,"device_id":")" + kDevice + R"(","local_revision":-1,"digest":""})"},
      {"unknown source kind",
       R"({"version":1,"device_id":")" + kDevice + R"(","local_revision":7,"digest":"","preview":{"view":{},)"
       R"("source":{"kind":"usb"},"records":[]}})"},
      {"not json", "{"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    Bench b;
    b.put("portable.json", c.bytes);
    // Opening succeeds even over these files, since without a journal it does not read the state;
    // the error first appears in `read_state`.
    auto state = b.open()->read_state();
    ASSERT_FALSE(state.has_value());
    EXPECT_EQ(state.error().message, kStorageMessage);
    // The refused bytes must survive, so that reading a damaged state never replaces it with a
    // fresh one.
    EXPECT_EQ(b.file("portable.json"), c.bytes);
  }
}

TEST(LocalState, FullStateRoundTripsWithMapsInTheirOwnOrder) {
  State state = State::fresh();
  // Inserted against declaration order, and the origins below with the high id first, so the order
  // checked in the text can only come from the maps themselves.
  state.shadow.emplace(wire::SettingKey::input_language,
                       portable::Shadow{json::Value::object(), portable::Reason::unsupported, std::nullopt});
  state.shadow.emplace(wire::SettingKey::ui_language,
                       portable::Shadow{json::Value::object(), portable::Reason::missing_key, json::Value("en")});
  const auto low = *base::Uuid::parse("00000000-0000-4000-8000-00000000000a");
  const auto high = *base::Uuid::parse("ffffffff-0000-4000-8000-000000000000");
  state.origins = {{high, low}, {low, high}};
  state.preview = Pending{Preview{}, source::Cloud{"uid-1", 4}, {json::Value::object()}};
  // One receipt of each alternative, so both tags of the variant go through the round trip.
  state.receipts.push_back({low, receipt::NotApplied{low, NotApplied::stale_preview}});
  state.receipts.push_back({high, receipt::Applied{high, 3, low, {{wire::SettingKey::theme, "x"}}, portable::Theme{"t", "dark"}}});
  state.committed = high;

  const auto text = base::json::to_text(state);
  // Setting keys in declaration order, not alphabetical; UUID keys ascending; tags first.
  EXPECT_LT(text.find("\"ui_language\""), text.find("\"input_language\""));
  EXPECT_LT(text.find("\"" + low.to_string() + "\":"), text.find("\"" + high.to_string() + "\":"));
  EXPECT_NE(text.find(R"("source":{"kind":"cloud","uid":"uid-1","account_epoch":4})"), std::string::npos);
  EXPECT_NE(text.find(R"({"state":"not_applied","import_id":")"), std::string::npos);
  auto back = base::json::read<State>(text);
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(*back, state);

  // A file source is its kind alone; an applied receipt without outcomes and theme takes defaults.
  EXPECT_EQ(base::json::to_text(Source{source::File{}}), R"({"kind":"file"})");
  // The `state` tag stands after `import_id` here, so the reader has to find it at any position,
  // although the writer puts it first.
  auto bare = base::json::read<Receipt>(R"({"import_id":")" + kDevice +
                                        R"(","state":"applied","local_revision":2,"rollback_snapshot_id":")" +
                                        kDevice + R"("})");
  ASSERT_TRUE(bare.has_value());
  const auto& applied = std::get<receipt::Applied>(*bare);
  EXPECT_TRUE(applied.outcomes.empty());
  EXPECT_FALSE(applied.theme.has_value());
}

TEST(LocalState, DigestOfNothingIsTheHashOfAnEmptyArray) {
  EXPECT_EQ(digest({}), base::sha256_hex("[]"));
  portable::Projection one;
  one.emplace(*base::Uuid::parse(kDevice), wire::Data{wire::Entry{wire::Entry::Kind::hint, true, "Zed", ""}});
  // The expected text is put together by hand, which pins the layout: a change to it would alter
  // every stored digest and make the next refresh raise the revision.
  EXPECT_EQ(digest(one), base::sha256_hex("[[\"" + kDevice + "\"," + json::compact(one.begin()->second.encode()) + "]]"));
}

TEST(LocalCommit, KeepsTheLast32ReceiptsAndRaisesTheCounter) {
  Bench b;
  auto service = b.open();
  auto held = service->lock();
  // The same object goes through all the commits, which works because `commit` replaces it with
  // the state it wrote. No refresh comes between, so the revision counts commits alone.
  State state = service->read_state().value();
  std::vector<base::Uuid> keys;
  // One commit more than the list holds: the first key is pushed out, so the list starts at
  // `keys[1]` and ends at `keys[32]`, while the revision and the counter both reach 33.
  for (int i = 0; i < 33; ++i) {
    auto before = b.stores->held;
    auto after = before;
    after.vocabulary.hints.push_back(hint("word " + std::to_string(i)));
    auto change = change_to(before, after);
    keys.push_back(change.key);
    ASSERT_TRUE(service->commit(*held, state, change).has_value());
  }
  auto stored = service->read_state().value();
  ASSERT_EQ(stored.receipts.size(), 32u);
  EXPECT_EQ(stored.receipts.front().key, keys[1]);
  EXPECT_EQ(stored.receipts.back().key, keys[32]);
  EXPECT_EQ(stored.committed, keys[32]);
  EXPECT_EQ(stored.local_revision, 33u);
  EXPECT_EQ(service->watch().read().value, 33u);
  EXPECT_EQ(b.file("journal.json"), "<none>");
}

TEST(LocalCommit, AFailedStoreIsUndoneAndTheJournalKeptOnlyWhileTheUndoFails) {
  struct Case {
    const char* what;
    int failing;  // store calls that fail: the write, then the undo
    bool journal_left;
  };
  // With one failing call the write fails and the undo works; with two the undo fails as well, and
  // the journal has to stay for the next opening.
  const Case cases[] = {{"undo succeeds", 1, false}, {"undo fails too", 2, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bench b;
    auto service = b.open();
    auto held = service->lock();
    State state = service->read_state().value();
    auto after = b.stores->held;
    after.vocabulary.hints.push_back(hint("Zed"));
    b.stores->failing_stores = c.failing;
    auto result = service->commit(*held, state, change_to(b.stores->held, after));
    ASSERT_FALSE(result.has_value());
    // The caller sees the error of the failed write; the outcome of the undo does not replace it.
    EXPECT_EQ(result.error().message, "disk full");
    // Failed calls are counted too, so both cases show 2: the write and the undo.
    EXPECT_EQ(b.stores->stores, 2);
    EXPECT_EQ(b.file("journal.json") != "<none>", c.journal_left);
    EXPECT_EQ(b.file("portable.json"), "<none>");
    EXPECT_EQ(service->watch().read().value, 0u);
  }
}

TEST(LocalRecover, SettlesALeftJournalByItsKey) {
  const auto committed = base::Uuid::v4();
  // The state names one finished commit. Whether a journal carries this key or another decides the
  // cases below.
  const std::string state = R"({"version":1,"device_id":")" + kDevice +
                            R"(","local_revision":1,"digest":"","committed":")" + committed.to_string() + R"("})";
  portable::Local earlier;
  earlier.vocabulary.hints.push_back(hint("earlier"));
  const auto journal_of = [&](const base::Uuid& id) {
    return base::json::to_text(Journal{id, Image{earlier, std::nullopt, {}, {}}});
  };
  struct Case {
    const char* what;
    std::string journal;
    bool restored;
  };
  // The first journal matches `committed`, so its stores are already right. The second does not,
  // so its image is put back. The third cannot be decoded and is only removed.
  const Case cases[] = {
      {"finished commit", journal_of(committed), false},
      {"unfinished commit", journal_of(base::Uuid::v4()), true},
      {"unreadable journal", "{\"id\":", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bench b;
    b.put("portable.json", state);
    b.put("journal.json", c.journal);
    // Differs from the journal's image, so a restore shows in the content as well as in the call
    // counts.
    b.stores->held.vocabulary.hints.push_back(hint("later"));
    auto service = b.open();
    EXPECT_EQ(b.file("journal.json"), "<none>");
    EXPECT_EQ(b.stores->held == earlier, c.restored);
    EXPECT_EQ(b.stores->stores, c.restored ? 1 : 0);
    EXPECT_EQ(b.stores->loads, c.restored ? 1 : 0);
    // Recovery changes the stores and the journal but never writes the state, not even after a
    // restore.
    EXPECT_EQ(b.file("portable.json"), state);
  }
}

TEST(LocalRecover, AFailedRestoreKeepsTheJournalForTheNextOpening) {
  Bench b;
  // No state file exists, so the fresh state has no `committed` key and the journal counts as
  // unfinished. Its empty image means that a successful restore leaves no hints.
  b.put("journal.json", base::json::to_text(Journal{base::Uuid::v4(), Image{}}));
  b.stores->held.vocabulary.hints.push_back(hint("later"));
  // The first opening uses up the one failure, so the second meets the same journal with working
  // stores and completes the restore.
  b.stores->failing_stores = 1;
  auto first = Service::open(b.folder(), b.stores, b.capabilities);
  ASSERT_FALSE(first.has_value());
  EXPECT_NE(b.file("journal.json"), "<none>");
  ASSERT_TRUE(Service::open(b.folder(), b.stores, b.capabilities).has_value());
  EXPECT_EQ(b.file("journal.json"), "<none>");
  EXPECT_TRUE(b.stores->held.vocabulary.hints.empty());
}

// Refresh and its writes: the file is marked with an undeclared member, which any write drops.
struct Refreshed : Bench {
  std::shared_ptr<Service> service = open();
  // The hold ends with this helper, so a test can go on to call operations that take the lock
  // themselves. Calling one while still holding it would wait on the one-permit gate.
  State refresh() {
    auto held = service->lock();
    State state = service->read_state().value();
    auto local = service->refresh(*held, state);
    EXPECT_TRUE(local.has_value()) << local.error().message;
    return state;
  }
  // Cuts off the closing brace and appends a member, so `{"a":2}` becomes `{"a":2,"mark":1}`. The
  // file must already exist and end with its brace.
  void mark() {
    auto bytes = file("portable.json");
    put("portable.json", bytes.substr(0, bytes.size() - 1) + R"(,"mark":1})");
  }
  bool written() const { return file("portable.json").find("\"mark\"") == std::string::npos; }
};

TEST(LocalRefresh, WritesTheStateOnlyWhenTheProjectedDataMoved) {
  Refreshed r;
  auto first = r.refresh();
  EXPECT_EQ(first.local_revision, 1u);
  EXPECT_EQ(first.digest, digest(portable::project(r.stores->held, std::nullopt, {})));
  EXPECT_EQ(r.service->read_state().value(), first);

  r.mark();
  // Looking at the revision alone would not do here: a needless write of the same state would keep
  // it at 1, but would drop the mark.
  EXPECT_EQ(r.refresh().local_revision, 1u);
  EXPECT_FALSE(r.written());

  r.stores->held.settings.ui_language = transcription::TextLanguage::he;
  EXPECT_EQ(r.refresh().local_revision, 2u);
  EXPECT_TRUE(r.written());
}

TEST(LocalRefresh, GivesEntriesIdentitiesOnceAndProjectsThem) {
  Refreshed r;
  r.stores->held.vocabulary.hints.push_back({std::nullopt, "Zed", true});
  r.refresh();
  const auto id = r.stores->held.vocabulary.hints.at(0).id;
  ASSERT_TRUE(id.has_value());
  // The one store call is the one that saves the new id. The projection below refreshes again and
  // must not add another, or ids would be assigned anew each time.
  EXPECT_EQ(r.stores->stores, 1);
  auto projection = r.service->projection();
  ASSERT_TRUE(projection.has_value());
  EXPECT_TRUE(projection->records.contains(*id));
  EXPECT_EQ(r.stores->stores, 1);
  EXPECT_EQ(projection->origin(*id), projection->device_id);
}

TEST(LocalRefresh, RefusesIdentitiesThatWouldOverflowTheDictionary) {
  Refreshed r;
  auto& doc = r.stores->held.vocabulary;
  for (int i = 0; i < 40; ++i) doc.hints.push_back({std::nullopt, std::string(6400, 'a' + i % 26), true});
  const auto size = base::json::to_text(doc).size();
  // The margin also keeps the unsigned subtraction in the next line from wrapping below zero.
  ASSERT_LT(size + 100, 262'144u);
  // Fills the document to within 100 bytes of 262,144. It is still valid, but 41 ids of 36
  // characters add well over 1,000 bytes, so only the assignment of ids pushes it over.
  doc.hints.push_back({std::nullopt, std::string(262'144 - size - 100, 'z'), true});
  ASSERT_TRUE(vocabulary::validate_document(doc).has_value());
  // `doc` refers to the fake's own content, so a copy is needed to show afterwards that the
  // refusal changed nothing.
  const auto held = doc;

  auto held_lock = r.service->lock();
  State state = r.service->read_state().value();
  auto local = r.service->refresh(*held_lock, state);
  ASSERT_FALSE(local.has_value());
  EXPECT_EQ(local.error().message,
            "The dictionary is too large to give every entry an identity. Remove some entries, then try again.");
  EXPECT_EQ(r.stores->held.vocabulary, held);
  EXPECT_EQ(r.file("portable.json"), "<none>");
}

TEST(LocalRefresh, DropsOvertakenShadowsAndWritesEvenWithAnUnchangedDigest) {
  Refreshed r;
  const auto incoming = wire::Setting{wire::SettingKey::ui_language, std::string("he")}.encode();
  State state = r.refresh();
  // The shadow holds an incoming "he" beside the local "en". It stays while the local value is
  // still "en" and is overtaken once the user changes that value.
  state.shadow.emplace(wire::SettingKey::ui_language,
                       portable::Shadow{incoming, portable::Reason::unsupported,
                                        wire::Setting{wire::SettingKey::ui_language, std::string("en")}.encode()});
  // Set to the digest that includes the shadow, so the refresh below has no moved data to report
  // and any later write must have another cause.
  state.digest = digest(portable::project(r.stores->held, std::nullopt, state.shadow));
  ASSERT_TRUE(r.service->write_state(state).has_value());

  EXPECT_EQ(r.refresh().shadow.size(), 1u);
  r.stores->held.settings.ui_language = transcription::TextLanguage::he;
  r.mark();
  auto after = r.refresh();
  EXPECT_TRUE(after.shadow.empty());
  // With the shadow or with the local value now "he", the projection comes out the same. The
  // digest and revision therefore stay, and the lost mark proves that dropping the shadow alone
  // caused the write.
  EXPECT_EQ(after.local_revision, state.local_revision);
  EXPECT_TRUE(r.written());
}

// Each call draws a new origin device, so a test can tell whose origin was stored for which entry.
RemoteChange entry_change(const base::Uuid& id, std::string text) {
  return {wire::Data{wire::Entry{wire::Entry::Kind::hint, true, std::move(text), ""}}, id, base::Uuid::v4()};
}

TEST(LocalApplyRemote, AnEmptyListTouchesNothing) {
  Refreshed r;
  auto outcomes = r.service->apply_remote({});
  ASSERT_TRUE(outcomes.has_value());
  EXPECT_TRUE(outcomes->empty());
  // Zero loads also shows that opening without a journal leaves the stores unread.
  EXPECT_EQ(r.stores->loads, 0);
  EXPECT_EQ(r.file("portable.json"), "<none>");
}

TEST(LocalApplyRemote, CommitsSettingsEntriesAndDeletionsWithTheirOrigins) {
  Refreshed r;
  const auto kept = base::Uuid::v4();
  r.stores->held.vocabulary.hints.push_back({kept, "Kept", true});
  // Refreshing first puts the current digest into the file, so the refresh inside `apply_remote`
  // moves nothing and the revision rises by exactly one, for the commit.
  State state = r.refresh();
  // 32 stored receipts: the commit drops the oldest and its own is removed again.
  for (int i = 0; i < 32; ++i)
    state.receipts.push_back({base::Uuid::v4(), receipt::NotApplied{base::Uuid::v4(), NotApplied::conflict}});
  ASSERT_TRUE(r.service->write_state(state).has_value());

  const auto added = base::Uuid::v4();
  const auto absent = base::Uuid::v4();
  const auto ui = wire::setting_id(wire::SettingKey::ui_language);
  const auto device = base::Uuid::v4();
  // One change for each path: a setting with content, a new entry, the deletion of an entry the
  // dictionary does not hold, and the deletion of a setting.
  std::vector<RemoteChange> changes = {
      {wire::Data{wire::Setting{wire::SettingKey::ui_language, std::string("he")}}, ui, device},
      entry_change(added, "Zed"),
      {std::nullopt, absent, device},
      {std::nullopt, wire::setting_id(wire::SettingKey::theme), device},
  };
  // Gives the absent entry an origin beforehand, so the check below can see the deletion clear it
  // even though no entry was removed.
  state.origins.emplace(absent, device);
  ASSERT_TRUE(r.service->write_state(state).has_value());

  auto outcomes = r.service->apply_remote(changes);
  ASSERT_TRUE(outcomes.has_value()) << outcomes.error().message;
  // Only a setting that arrives with content has an outcome; the entry and both deletions add
  // none.
  ASSERT_EQ(outcomes->size(), 1u);
  EXPECT_EQ(outcomes->at(ui), portable::Outcome{}.encode());
  EXPECT_EQ(r.stores->held.settings.ui_language, transcription::TextLanguage::he);
  ASSERT_EQ(r.stores->held.vocabulary.hints.size(), 2u);

  auto now = r.service->read_state().value();
  EXPECT_EQ(now.local_revision, state.local_revision + 1);
  ASSERT_TRUE(now.committed.has_value());
  // From 32 receipts the commit drops the oldest and adds its own, making 32 again; taking its own
  // out leaves 31.
  EXPECT_EQ(now.receipts.size(), 31u);
  EXPECT_TRUE(std::ranges::none_of(now.receipts, [&](const auto& s) { return s.key == *now.committed; }));
  EXPECT_EQ(now.origins.at(added), changes[1].origin_device_id);
  // The deleted setting keeps the sender as its origin, unlike the deleted entry, whose origin is
  // gone.
  EXPECT_EQ(now.origins.at(wire::setting_id(wire::SettingKey::theme)), device);
  EXPECT_FALSE(now.origins.contains(absent));
  EXPECT_EQ(now.digest, digest(portable::project(r.stores->held, now.theme, now.shadow)));
  // The state was written twice, once by the commit and once without its receipt, yet watchers are
  // told of a single commit.
  EXPECT_EQ(r.service->watch().read().value, 1u);
  EXPECT_EQ(r.file("journal.json"), "<none>");
}

TEST(LocalApplyRemote, RefusesEntriesPastTheLimitsAndAFailedStoreLeavesNoJournal) {
  Refreshed r;
  r.refresh();
  std::vector<RemoteChange> many;
  // Too many entries in one batch: none of the 201 is stored, not even those that would have
  // fitted.
  for (int i = 0; i < 201; ++i) many.push_back(entry_change(base::Uuid::v4(), "word " + std::to_string(i)));
  // Taken after a refresh, so the one inside `apply_remote` has nothing to write and the file can
  // be compared byte for byte.
  const auto before = r.file("portable.json");
  auto refused = r.service->apply_remote(many);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "Synced dictionary entries would exceed this device's dictionary limits.");
  EXPECT_EQ(r.stores->stores, 0);
  EXPECT_EQ(r.file("journal.json"), "<none>");
  EXPECT_EQ(r.file("portable.json"), before);

  // Only the first store call fails, so the undo that follows succeeds and takes the journal with
  // it; the state write is never reached.
  r.stores->failing_stores = 1;
  auto failed = r.service->apply_remote({entry_change(base::Uuid::v4(), "Zed")});
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(r.stores->held.vocabulary.hints.empty());
  EXPECT_EQ(r.file("journal.json"), "<none>");
  EXPECT_EQ(r.file("portable.json"), before);
}

}  // namespace
}  // namespace account_sync::local
