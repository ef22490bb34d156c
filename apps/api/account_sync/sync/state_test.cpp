/*
 * Pins down how the sync engine keeps one account's state in a JSON file and how its controls
 * change that file. The EngineState tests plant exact bytes or save a built state, then compare
 * what loads and what lands on disk, or call the state functions directly on an AccountState in
 * memory. The EngineControls tests drive pausing, turning off, running and signing out against an
 * in-memory remote, and check the cloud and the file together. File contents are compared byte for
 * byte in many places, so a change in member order or in how empty values are written shows up
 * here even when the state still loads.
 */
#include "apps/api/account_sync/sync/state.h"

#include <gtest/gtest.h>

#include "apps/api/account_sync/portable/capabilities_fake.h"
#include "apps/api/account_sync/portable/stores_fake.h"
#include "apps/api/account_sync/sync/engine.h"
#include "apps/api/account_sync/testing/remote_fake.h"
#include "base/clock_fake.h"
#include "base/fs/atomic_file.h"
#include "base/fs/read.h"
#include "base/sha256.h"
#include "base/testing/temp_dir.h"

namespace account_sync::sync {
namespace {

using wire::Category;

// The uid has to match the one Bench gives its remote and the one in the queued operations, since
// all of them stand for the same user.
const AccountRef kAccount{"p", "u"};
const std::string kUnreadable = "This account's sync state is unreadable.";

// A real engine writing to a temporary directory, with fakes for the stores, capabilities, clock
// and cloud. `dir` is declared first so that it exists before the engine is opened inside it and
// is removed only after the engine is gone.
struct Bench {
  base::testing::TempDir dir;
  std::shared_ptr<Engine> engine = Engine::open(dir / "accounts",
                                                local::Service::open(dir / "local", std::make_shared<portable::FakeStores>(),
                                                                     std::make_shared<portable::FakeCapabilities>())
                                                    .value(),
                                                std::make_shared<base::FakeClock>())
                                       .value();

  // Writes around the engine, so a test can plant bytes that a save would not produce. The ASSERT
  // inside returns from this helper, not from the calling test.
  void put(const std::string& bytes) {
    ASSERT_TRUE(base::fs::write_file_atomically(engine->path(kAccount), bytes).has_value());
  }
  std::string file() const { return base::fs::read_file(engine->path(kAccount)).value_or("<none>"); }
  testing::RemoteFake remote{"u"};

  // A saved state with both categories joined, a queued operation and a conflict of each.
  void joined() {
    // Saves through the engine, replacing any earlier file. The two categories get the same shape,
    // so a test that stops one expects exactly one of two joined entries, operations and conflicts
    // to remain.
    AccountState state = AccountState::fresh(kAccount);
    state.joined = {{Category::settings, 2}, {Category::dictionary, 2}};
    for (auto category : {Category::settings, Category::dictionary}) {
      // A setting's record id is derived from its key, while a dictionary entry has a random one.
      // The operation and the conflict share the id, so both concern the same record.
      const auto id = category == Category::settings ? wire::setting_id(wire::SettingKey::theme) : base::Uuid::v4();
      state.outbox.push_back(wire::Operation{.uid = "u", .account_epoch = 1, .consent_generation = 2,
                                             .category = category, .operation_id = base::Uuid::v4(),
                                             .device_id = base::Uuid::v4(), .record_id = id,
                                             .origin_device_id = base::Uuid::v4(), .base_revision = 0,
                                             .content = std::nullopt, .history_enrollment_id = std::nullopt}
                                 .encode());
      state.conflicts.push_back({id, category, std::nullopt, std::nullopt});
    }
    // This notice is planted so that the turn-off test can see it disappear: after the dictionary
    // is turned off, that test expects no notices at all.
    state.notices = {notice::CategoryStopped{Category::dictionary}};
    ASSERT_TRUE(engine->save(kAccount, state).has_value());
  }
};

// Builds a minimal operation without content. Settings operations all target the theme record,
// while a dictionary operation gets a new record on every call. The operation id is fresh by
// default, which lets a test drop one entry and keep its neighbours.
wire::Operation op(wire::Category category, base::Uuid id = base::Uuid::v4()) {
  return wire::Operation{.uid = "u",
                         .account_epoch = 1,
                         .consent_generation = 1,
                         .category = category,
                         .operation_id = id,
                         .device_id = base::Uuid::v4(),
                         .record_id = category == wire::Category::settings ? wire::setting_id(wire::SettingKey::theme)
                                                                           : base::Uuid::v4(),
                         .origin_device_id = base::Uuid::v4(),
                         .base_revision = 0,
                         .content = std::nullopt,
                         .history_enrollment_id = std::nullopt};
}

TEST(EngineState, TheFileNameIsTheHashOfProjectZeroByteAndUid) {
  Bench b;
  // The explicit length 3 keeps the zero byte and the "u" after it. Built from the bare literal,
  // the string would end at the zero byte and only "p" would be hashed.
  EXPECT_EQ(b.engine->path({"p", "u"}).filename().string(),
            base::sha256_hex(std::string("p\0u", 3)) + ".json");
  // Joined without a separator, both pairs would read "px" and share one file. With the zero byte
  // between project and uid, the hashed bytes differ.
  EXPECT_NE(b.engine->path({"p", "x"}), b.engine->path({"px", ""}));
  EXPECT_EQ(b.engine->path(kAccount).parent_path(), b.dir / "accounts");
}

TEST(EngineState, NoFileLoadsAFreshStateAndWritesNothing) {
  Bench b;
  auto state = b.engine->load(kAccount);
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(*state, AccountState::fresh(kAccount));
  EXPECT_EQ(state->version, 1u);
  // A fresh state has no optional set and neither flag raised, so one false result covers the
  // whole group.
  EXPECT_FALSE(state->account_epoch || state->consent || state->last_success_ms || state->last_error ||
               state->pending || state->paused || state->signed_out);
  EXPECT_TRUE(state->joined.empty() && state->known.empty() && state->outbox.empty() && state->conflicts.empty() &&
              state->notices.empty());
  // Loading must not create the file, so an account that was merely looked at leaves nothing on
  // disk.
  EXPECT_EQ(b.file(), "<none>");
}

TEST(EngineState, SavingWritesEveryMemberInOrderAndDropsUndeclaredOnes) {
  Bench b;
  // The input differs from a saved file in three ways: "dictionary" comes before "settings",
  // "comment" is undeclared, and the members that may be null are left out.
  b.put(R"({"version":7,"project_id":"p","uid":"u","comment":"hi","joined":{"dictionary":3,"settings":2},)"
        R"("paused":false,"signed_out":false,"known":{},"outbox":[],"conflicts":[],"notices":[]})");
  auto state = b.engine->load(kAccount);
  ASSERT_TRUE(state.has_value()) << "version 7 and an extra member still load";
  EXPECT_FALSE(state->account_epoch || state->consent || state->last_success_ms || state->last_error || state->pending);
  ASSERT_TRUE(b.engine->save(kAccount, *state).has_value());
  // The version stays 7 instead of being reset to 1, "comment" is gone, settings moves ahead of
  // dictionary, and each absent optional is written out as null.
  EXPECT_EQ(b.file(),
            R"({"version":7,"project_id":"p","uid":"u","account_epoch":null,"consent":null,)"
            R"("joined":{"settings":2,"dictionary":3},"paused":false,"signed_out":false,"known":{},"outbox":[],)"
            R"("conflicts":[],"last_success_ms":null,"last_error":null,"notices":[],"pending":null})");
  EXPECT_EQ(b.engine->load(kAccount), state);
}

TEST(EngineState, UnreadableFilesAreRefusedAndLeftAlone) {
  // This tail already contains an outbox, so the "outbox twice" case gets its duplicate by adding
  // one more in front of it. The "no notices" case spells out its members because it must lack one
  // of these.
  const std::string rest = R"("known":{},"outbox":[],"conflicts":[],"notices":[])";
  const struct {
    std::string what;
    std::string bytes;
  } cases[] = {
      {"another uid", R"({"version":1,"project_id":"p","uid":"v","joined":{},"paused":false,"signed_out":false,)" + rest + "}"},
      {"paused as a string", R"({"version":1,"project_id":"p","uid":"u","joined":{},"paused":"no","signed_out":false,)" + rest + "}"},
      {"no notices", R"({"version":1,"project_id":"p","uid":"u","joined":{},"paused":false,"signed_out":false,"known":{},"outbox":[],"conflicts":[]})"},
      {"outbox twice", R"({"version":1,"project_id":"p","uid":"u","joined":{},"paused":false,"signed_out":false,"outbox":[],)" + rest + "}"},
      {"not JSON", "{"},
  };
  for (const auto& c : cases) {
    // A new bench for every case, so a file left by one case cannot influence the next.
    Bench b;
    b.put(c.bytes);
    auto state = b.engine->load(kAccount);
    ASSERT_FALSE(state.has_value()) << c.what;
    EXPECT_EQ(state.error().message, kUnreadable) << c.what;
    EXPECT_EQ(state.error().code, transcription::ErrorCode::invalid_request) << c.what;
    // A refused load must keep the bytes exactly as found. Replacing them with a fresh state would
    // lose the user's queue and conflicts.
    EXPECT_EQ(b.file(), c.bytes) << c.what;
  }
}

TEST(EngineState, StatusShowsJoinedConsentPendingAndConflictViews) {
  AccountState state = AccountState::fresh(kAccount);
  // Only the dictionary is switched on, so the consent view must show one true and one false.
  state.consent = wire::Consent::initial("u").next(wire::Category::dictionary, true);
  state.joined = {{wire::Category::dictionary, 3}};
  // Two settings operations and one dictionary operation make three pending. Settings is not
  // joined here, so the count covers the whole outbox and not just the joined categories.
  state.outbox = {op(wire::Category::settings).encode(), op(wire::Category::settings).encode(),
                  op(wire::Category::dictionary).encode()};
  const auto theme = wire::setting_id(wire::SettingKey::theme);
  const auto entry = base::Uuid::v4();
  // The third member is the cloud's record and the fourth the local content. The first conflict
  // has no cloud record at all; the second has one at revision 2 without content, which is a
  // deletion. Both must show an empty remote side.
  state.conflicts = {
      {theme, wire::Category::settings, std::nullopt, json::Value{{"kind", "setting"}, {"key", "theme"}, {"value", "dark"}}},
      {entry, wire::Category::dictionary,
       wire::Record{entry, base::Uuid::v4(), wire::Category::dictionary, 2, std::nullopt}.encode(),
       json::Value{{"kind", "hint"}, {"text", "x"}}},
  };
  auto status = sync::status(state);
  EXPECT_EQ(status.joined, std::vector{wire::Category::dictionary});
  ASSERT_TRUE(status.consent.has_value());
  EXPECT_EQ(json::Value::parse(base::json::to_text(*status.consent)),
            (json::Value{{"settings", false}, {"dictionary", true}}));
  EXPECT_EQ(status.pending, 3u);
  ASSERT_EQ(status.conflicts.size(), 2u);
  EXPECT_EQ(status.conflicts[0].key, wire::SettingKey::theme);
  // A setting is shown as its bare value, here "dark" taken out of the stored object, whereas a
  // dictionary entry keeps its whole object.
  EXPECT_EQ(status.conflicts[0].local, json::Value("dark"));
  EXPECT_EQ(status.conflicts[0].remote, std::nullopt);
  EXPECT_EQ(status.conflicts[1].key, std::nullopt);
  EXPECT_EQ(status.conflicts[1].local, (json::Value{{"kind", "hint"}, {"text", "x"}}));
  EXPECT_EQ(status.conflicts[1].remote, std::nullopt) << "a deletion in the cloud shows null";
}

TEST(EngineState, DropOpAndStopTreatUndecodableEntriesDifferently) {
  AccountState state = AccountState::fresh(kAccount);
  const auto kept = op(wire::Category::settings);
  const auto dropped = op(wire::Category::dictionary);
  state.joined = {{wire::Category::settings, 1}, {wire::Category::dictionary, 1}};
  // A bare string cannot be decoded as an operation, so it has neither an operation id nor a
  // category to match against.
  state.outbox = {json::Value("garbage"), kept.encode(), dropped.encode()};
  state.conflicts = {{base::Uuid::v4(), wire::Category::dictionary, std::nullopt, std::nullopt},
                     {wire::setting_id(wire::SettingKey::theme), wire::Category::settings, std::nullopt, std::nullopt}};

  drop_op(state, base::Uuid::v4());
  EXPECT_EQ(state.outbox.size(), 3u) << "an id no entry carries changes nothing";
  drop_op(state, dropped.operation_id);
  // Dropping by id removes the one match and leaves the undecodable entry in its place at the
  // front.
  EXPECT_EQ(state.outbox, (std::vector<json::Value>{json::Value("garbage"), kept.encode()}));

  // The earlier dictionary operation is already gone, so another is queued to give stop something
  // to remove. The outbox now holds garbage, the settings operation and the new one; only the
  // settings operation may survive.
  state.outbox.push_back(op(wire::Category::dictionary).encode());
  stop(state, wire::Category::dictionary);
  EXPECT_EQ(state.outbox, std::vector<json::Value>{kept.encode()}) << "stop removes undecodable entries too";
  EXPECT_EQ(state.joined.size(), 1u);
  ASSERT_EQ(state.conflicts.size(), 1u);
  EXPECT_EQ(state.conflicts[0].category, wire::Category::settings);
  // Stopping the same category again must not add a second notice.
  stop(state, wire::Category::dictionary);
  EXPECT_EQ(state.notices, std::vector<Notice>{notice::CategoryStopped{wire::Category::dictionary}});
}

TEST(EngineState, StopAllTwiceLeavesOneNoticeAndNothingJoined) {
  AccountState state = AccountState::fresh(kAccount);
  // The epoch and the pause flag are set so that their different fates show: stop_all clears the
  // epoch with the rest, but the user's pause stays.
  state.account_epoch = 4;
  state.paused = true;
  state.joined = {{wire::Category::settings, 1}};
  state.known = {{base::Uuid::v4(), json::Value(1)}};
  // Neither this entry nor the known value above is a real operation or record, so clearing must
  // not depend on decoding them.
  state.outbox = {json::Value(1)};
  state.conflicts = {{base::Uuid::v4(), wire::Category::dictionary, std::nullopt, std::nullopt}};
  stop_all(state, notice::AccountReset{});
  stop_all(state, notice::AccountReset{});
  EXPECT_TRUE(state.joined.empty() && state.known.empty() && state.outbox.empty() && state.conflicts.empty());
  EXPECT_FALSE(state.account_epoch.has_value());
  EXPECT_TRUE(state.paused);
  EXPECT_EQ(state.notices, std::vector<Notice>{notice::AccountReset{}});
}

TEST(EngineState, NoticesAndPendingRoundTripThroughTheFile) {
  Bench b;
  AccountState state = AccountState::fresh(kAccount);
  // One notice carries a category and the other does not, so both shapes go through the file.
  state.notices = {notice::CategoryStopped{wire::Category::settings}, notice::AccountReset{}};
  state.pending = PendingCloud{base::Uuid::v4(), 2, {json::Value{{"a", 1}}}};
  state.last_error = RemoteError::storage_failed;
  state.consent = wire::Consent::initial("u");
  ASSERT_TRUE(b.engine->save(kAccount, state).has_value());
  // The text is checked as well as the round trip, because a kind renamed in both writing and
  // reading would still round trip while breaking files already on disk.
  EXPECT_NE(b.file().find(R"("notices":[{"kind":"category_stopped","category":"settings"},{"kind":"account_reset"}])"),
            std::string::npos);
  EXPECT_EQ(b.engine->load(kAccount), state);
}

// The consent member as the state file keeps it, and the wire form earlier builds wrote there.
TEST(EngineState, ConsentIsStoredInItsOwnFormAndTheWireFormStillLoadsOnce) {
  // The binding names "u1" while the file belongs to "u", and the load still succeeds: the
  // binding's uid is not compared with the account's.
  wire::Consent consent = wire::Consent::initial("u1");
  // Epoch 3, revision 5 and generations 2 and 4 all differ, so two members swapped in writing or
  // reading would be noticed.
  consent.binding.account_epoch = 3;
  consent.revision = 5;
  consent.settings = {true, 2};
  consent.dictionary = {false, 4};
  const std::string stored =
      R"({"binding":{"uid":"u1","account_epoch":3},"revision":5,)"
      R"("settings":{"enabled":true,"generation":2},"dictionary":{"enabled":false,"generation":4},)"
      R"("transcripts":{"enabled":false,"generation":1,"history":{"mode":"off"}}})";
  // `text` with the first `from` replaced by `to`.
  const auto edit = [](std::string text, std::string_view from, std::string_view to) {
    // When `from` does not occur, find gives npos and replace throws, so a fragment that no longer
    // matches fails the test instead of leaving the input unchanged.
    return text.replace(text.find(from), from.size(), to);
  };
  wire::Consent wide = consent;
  wide.binding.account_epoch = 9007199254740992;
  // The largest unsigned 64-bit value. It must come back digit for digit, which a detour through a
  // double would not manage.
  wide.revision = 18446744073709551615u;
  wide.settings.generation = 0;
  // The transcripts section is carried as plain JSON: "enabled" may be a string here and an
  // unknown member survives, unlike in the other sections.
  wide.transcripts = json::Value{{"enabled", "yes"}, {"later", 1}};
  const std::string wide_stored = R"({"binding":{"uid":"u1","account_epoch":9007199254740992},)"
                                  R"("revision":18446744073709551615,"settings":{"enabled":true,"generation":0},)"
                                  R"("dictionary":{"enabled":false,"generation":4},)"
                                  R"("transcripts":{"enabled":"yes","later":1}})";
  // Taken from the encoder, so this input follows the wire form. It loads as the same consent and
  // the next save turns it into the stored form.
  const std::string wire_form = base::json::to_text(consent.encode());
  // The stored form tolerates undeclared members and drops them on save, but the wire form with
  // one more member is refused. A repeated member is refused even when both values agree. The "no
  // transcripts" case cuts everything from that member to the end and puts the closing brace back.
  const struct {
    std::string what;
    std::string member;
    // The consent the file loads with and the member a save writes back; nothing when refused.
    std::optional<wire::Consent> loads;
    std::string saved;
  } cases[] = {
      {"the stored form", stored, consent, stored},
      {"undeclared members at the top and inside binding and settings",
       edit(edit(edit(stored, R"({"binding":{)", R"({"note":"x","binding":{"device":"d",)"), R"("generation":2},)",
                 R"("generation":2,"since":[1]},)"),
            R"("history":{"mode":"off"}})", R"("history":{"mode":"off"}},"schema_version":1)"),
       consent, stored},
      {"integers past the wire form's range and a section of any shape", wide_stored, wide, wide_stored},
      {"the wire form this build wrote before", wire_form, consent, stored},
      {"revision twice", edit(stored, R"("revision":5,)", R"("revision":5,"revision":5,)"), std::nullopt, ""},
      {"generation twice inside settings", edit(stored, R"("generation":2)", R"("generation":2,"generation":2)"),
       std::nullopt, ""},
      {"no account_epoch in binding", edit(stored, R"(,"account_epoch":3)", ""), std::nullopt, ""},
      {"no transcripts", edit(stored, stored.substr(stored.find(R"(,"transcripts")")), "}"), std::nullopt, ""},
      {"no binding", edit(stored, R"("binding":{"uid":"u1","account_epoch":3},)", ""), std::nullopt, ""},
      {"a negative revision", edit(stored, R"("revision":5)", R"("revision":-5)"), std::nullopt, ""},
      {"the wire form with a member more", edit(wire_form, "{", R"({"note":"x",)"), std::nullopt, ""},
  };
  // Wraps a consent member in an otherwise fixed file, already in the order a save writes. Input
  // and expected output share it, so they can differ only in the consent.
  const auto file = [](const std::string& member) {
    return R"({"version":1,"project_id":"p","uid":"u","account_epoch":3,"consent":)" + member +
           R"(,"joined":{"settings":2},"paused":false,"signed_out":false,"known":{},"outbox":[],"conflicts":[],)"
           R"("last_success_ms":null,"last_error":null,"notices":[],"pending":null})";
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bench b;
    b.put(file(c.member));
    auto state = b.engine->load(kAccount);
    if (!c.loads) {
      ASSERT_FALSE(state.has_value());
      EXPECT_EQ(state.error().message, kUnreadable);
      EXPECT_EQ(b.file(), file(c.member));
      continue;
    }
    EXPECT_TRUE(state.has_value());
    // EXPECT followed by continue lets the remaining cases run, and keeps the lines below from
    // reading a state that did not load.
    if (!state) continue;
    EXPECT_EQ(state->consent, c.loads);
    ASSERT_TRUE(b.engine->save(kAccount, *state).has_value());
    EXPECT_EQ(b.file(), file(c.saved));
    EXPECT_EQ(b.engine->load(kAccount), state) << "the saved file reads back the same";
  }
}

TEST(EngineControls, PausingTwiceRewritesTheFileEachTime) {
  Bench b;
  ASSERT_TRUE(b.engine->set_paused(kAccount, true).has_value());
  const auto once = b.file();
  // Removing the file makes its return proof that the second call wrote it, even though the
  // requested value is the same.
  std::filesystem::remove(b.engine->path(kAccount));
  ASSERT_TRUE(b.engine->set_paused(kAccount, true).has_value());
  EXPECT_EQ(b.file(), once);
  EXPECT_TRUE(b.engine->load(kAccount)->paused);
  // Dismissing notices must leave the pause as it is.
  ASSERT_TRUE(b.engine->dismiss_notices(kAccount).has_value());
  EXPECT_TRUE(b.engine->load(kAccount)->paused);
}

TEST(EngineControls, TurningOffADisabledCategoryWritesNoConsentAndLeavesNoNotice) {
  Bench b;
  b.joined();
  auto account = b.remote.create_account().value();
  // The cloud has settings on and the dictionary off, while the local file has both joined.
  // Turning off the dictionary is then a purely local matter.
  account = b.remote.set_consent(account.consent.next(Category::settings, true)).value().value();
  ASSERT_TRUE(b.engine->turn_off(b.remote, kAccount, Category::dictionary).has_value());
  // The whole consent is compared, so even a raised revision or generation would count as a write.
  EXPECT_EQ(b.remote.account().value()->consent, account.consent) << "no cloud write";
  auto state = b.engine->load(kAccount).value();
  EXPECT_EQ(state.joined.size(), 1u);
  EXPECT_EQ(state.outbox.size(), 1u);
  EXPECT_EQ(state.conflicts.size(), 1u);
  // The dictionary notice planted by joined() is gone, and turning the category off by hand has
  // not left one of its own.
  EXPECT_TRUE(state.notices.empty());
  EXPECT_FALSE(state.consent.has_value()) << "consent stays as it was";
}

TEST(EngineControls, TurningOffAnEnabledCategoryWritesTheNextConsent) {
  Bench b;
  b.joined();
  auto account = b.remote.create_account().value();
  account = b.remote.set_consent(account.consent.next(Category::settings, true)).value().value();
  ASSERT_TRUE(b.engine->turn_off(b.remote, kAccount, Category::settings).has_value());
  const auto cloud = b.remote.account().value()->consent;
  EXPECT_FALSE(cloud.settings.enabled);
  // Turning off raises the generation too: it goes one above the value reached when the category
  // was switched on.
  EXPECT_EQ(cloud.settings.generation, account.consent.settings.generation + 1);
  // The file keeps the consent that the cloud now holds, not the one from before the change.
  EXPECT_EQ(b.engine->load(kAccount)->consent, cloud);
  EXPECT_FALSE(b.engine->load(kAccount)->joined.contains(Category::settings));
}

TEST(EngineControls, ARemoteFailureLeavesTheStateFileAsItWas) {
  Bench b;
  b.joined();
  const auto before = b.file();
  // Makes the remote answer with a failure, so nothing local may be changed before the cloud has
  // agreed.
  b.remote.fail_next(RemoteError::offline);
  auto off = b.engine->turn_off(b.remote, kAccount, Category::dictionary);
  ASSERT_FALSE(off.has_value());
  // The error is a variant; std::get throws when it holds some other kind of failure, which also
  // fails the test.
  EXPECT_EQ(std::get<RemoteError>(off.error()), RemoteError::offline);
  EXPECT_EQ(b.file(), before);
}

TEST(EngineControls, RunSkipsPausedAccountsAndSignedOutMarksOnlyWhatWasJoined) {
  Bench b;
  ASSERT_TRUE(b.engine->signed_out(kAccount).has_value());
  EXPECT_EQ(b.file(), "<none>") << "nothing joined or queued: nothing marked";
  b.joined();
  ASSERT_TRUE(b.engine->set_paused(kAccount, true).has_value());
  // The callback answers yes throughout, so the skip can only come from the pause.
  EXPECT_EQ(b.engine->run(kAccount, b.remote, [] { return true; }), Ran::skipped);
  ASSERT_TRUE(b.engine->signed_out(kAccount).has_value());
  auto state = b.engine->load(kAccount).value();
  EXPECT_TRUE(state.signed_out);
  EXPECT_TRUE(state.joined.empty());
  // Signing out clears what was joined but keeps both queued operations, so unsent work is not
  // lost.
  EXPECT_EQ(state.outbox.size(), 2u);
}

}  // namespace
}  // namespace account_sync::sync
