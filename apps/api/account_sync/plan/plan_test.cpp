// The planning rules as one decision table (a row per refusal and per order case), then the
// documents a plan writes for each kind of transcript.
#include "apps/api/account_sync/plan/plan.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace account_sync::plan {
namespace {

using wire::Category;
using wire::Refusal;

// Only the last byte varies, so ids are distinct for n from 0 to 255 and 256 would wrap round to
// id(0).
base::Uuid id(int n) {
  base::Uuid u = *base::Uuid::parse("5a5a5a5a-0000-4000-8000-000000000000");
  u.bytes[15] = static_cast<std::uint8_t>(n);
  u.bytes[14] = 0x77;
  return u;
}
// These fixtures use 1 to 4. The tests take other numbers for operations, families, strangers and
// members, so that an accidental match cannot make a row pass.
const base::Uuid kDevice = id(1);
const base::Uuid kRecord = id(2);
const base::Uuid kEnrollment = id(3);
const base::Uuid kAttempt = id(4);

// The default content of a dictionary operation; correction() differs from it in kind, which is
// what the kind-change row needs.
wire::Data hint(std::string text) {
  return wire::Data{wire::Entry{wire::Entry::Kind::hint, true, std::move(text), ""}};
}
wire::Data correction() { return wire::Data{wire::Entry{wire::Entry::Kind::correction, true, "teh", "the"}}; }
wire::Data theme(std::string value) { return wire::Data{wire::Setting{wire::SettingKey::theme, std::move(value)}}; }
// Only the attempt varies, because it is the key under which planning looks for an earlier
// original.
wire::Data original(base::Uuid attempt) {
  history_wire::Transcript t;
  t.form = history_wire::Original{attempt, 1, "en", {}, {"openai", "whisper-1"}};
  t.text = "raw";
  return wire::Data{t};
}
// The first id selects the family and the second the parent record; passing the same id twice
// describes a child of the original itself.
wire::Data derived(base::Uuid original_id, base::Uuid parent) {
  history_wire::Transcript t;
  t.form = history_wire::Derived{"edited", original_id, parent, 2};
  t.text = "edited";
  return wire::Data{t};
}

// A complete set of planning inputs that yields a plan as constructed. Each test changes just what
// its rule looks at, so the outcome can be traced to that change.
struct World {
  std::string uid = "u1";
  wire::Operation op;
  std::optional<wire::Account> account;
  std::optional<Receipt> receipt;
  std::optional<Stored> record;
  Links links;

  World() {
    wire::Account a;
    a.consent = wire::Consent::initial("u1");
    // The three categories have different generations, 2, 3 and 4, so reading the wrong category's
    // toggle shows up as GenerationChanged.
    a.consent.settings = {true, 2};
    a.consent.dictionary = {true, 3};
    a.consent.transcripts =
        json::Value{{"enabled", true},
                    {"generation", std::uint64_t{4}},
                    {"history", {{"enrollment_id", kEnrollment.to_string()}, {"mode", "future_only"}}}};
    account = a;
    op.uid = "u1";
    op.category = Category::dictionary;
    // Equals the dictionary generation above. The epoch and base revision keep their defaults,
    // which suit this account and a record that does not exist yet.
    op.consent_generation = 3;
    op.operation_id = id(10);
    op.device_id = kDevice;
    op.record_id = kRecord;
    op.origin_device_id = kDevice;
    op.content = hint("teh");
  }
  // Switches category, generation and enrolment together, since changing the category alone would
  // be refused by the consent checks. Rows that need a mismatch override a field after this call.
  void transcripts(wire::Data data) {
    op.category = Category::transcripts;
    op.consent_generation = 4;
    op.history_enrollment_id = kEnrollment;
    op.content = std::move(data);
  }
  // Takes id, origin and category from the operation as it stands, so the operation must be set up
  // first. Rows testing a mismatch then edit the record afterwards. Content of nullopt makes a
  // deleted record, and the default generation is the dictionary's.
  void stored(std::uint64_t revision, wire::Content content, std::uint64_t generation = 3) {
    record = Stored{wire::Record{op.record_id, op.origin_device_id, op.category, revision, std::move(content)}, id(11),
                    generation};
  }
  std::variant<Plan, wire::Decision> run() const { return plan_with_links(uid, op, account, receipt, record, links); }
};

// Reduces a result to one word so that a table row can state it. A refusal gives its own name.
std::string outcome(const std::variant<Plan, wire::Decision>& r) {
  if (std::holds_alternative<Plan>(r)) return "plan";
  const auto& d = std::get<wire::Decision>(r);
  if (std::holds_alternative<wire::Committed>(d)) return "committed";
  if (std::holds_alternative<wire::Stale>(d)) return "stale";
  // Indexed by the refusal's numeric value, so the names must stay in the order of the enum; a
  // value inserted there without a name here would mislabel the rows or read past the end.
  static constexpr const char* kNames[] = {"WrongUser",         "AccountInactive",   "EpochChanged",    "CategoryOff",
                                           "GenerationChanged", "EnrollmentChanged", "ReceiptMismatch", "Deleted",
                                           "Immutable",         "Invalid",           "MissingRecord",   "FamilyFull"};
  return kNames[static_cast<int>(std::get<wire::Rejected>(d).refusal)];
}

// Member ids cycle through 100 to 199, so a family of more than 100 repeats some. That is enough
// for the limit, which counts entries, and no member equals id(50) or id(51).
json::Value family(std::size_t members, bool deleted = false) {
  json::Value ids = json::Value::array();
  for (std::size_t i = 0; i < members; ++i) ids.push_back(id(static_cast<int>(100 + i % 100)).to_string());
  return json::Value{{"member_ids", ids}, {"deleted", deleted}};
}
// Holds just the fields planning reads from a parent record.
json::Value live_transcript_doc() { return json::Value{{"category", "transcripts"}, {"content", {{"state", "live"}}}}; }

TEST(Plan, DecisionTable) {
  struct Row {
    std::string what;
    std::function<void(World&)> set;
    std::string outcome;
  };
  const Row rows[] = {
      {"a new dictionary record", [](World&) {}, "plan"},
      {"empty uid on both sides",
       [](World& w) {
         // Both sides are emptied so that they agree, leaving the emptiness test as the only one
         // that can refuse.
         w.uid = "";
         w.op.uid = "";
       },
       "WrongUser"},
      {"another uid", [](World& w) { w.uid = "u2"; }, "WrongUser"},
      {"no account document", [](World& w) { w.account.reset(); }, "CategoryOff"},
      {"inactive account", [](World& w) { w.account->active = false; }, "AccountInactive"},
      {"epoch moved", [](World& w) { w.account->account_epoch = 2; }, "EpochChanged"},
      {"category off", [](World& w) { w.account->consent.dictionary.enabled = false; }, "CategoryOff"},
      {"generation moved before off",
       [](World& w) {
         // Breaks two rules at once to pin their order: the generation is compared first.
         w.account->consent.dictionary = {false, 9};
       },
       "GenerationChanged"},
      {"transcripts without generation count as 1",
       [](World& w) {
         w.transcripts(original(kAttempt));
         // With the field erased the account's generation reads as 1, and the operation has to
         // carry the same number to pass.
         w.op.consent_generation = 1;
         w.account->consent.transcripts.erase("generation");
       },
       "plan"},
      {"transcripts without boolean enabled are off",
       [](World& w) {
         w.transcripts(original(kAttempt));
         // The generation still matches, so the refusal can only come from the string not being
         // the JSON value true.
         w.account->consent.transcripts["enabled"] = "yes";
       },
       "CategoryOff"},
      {"enrolment changed",
       [](World& w) {
         w.transcripts(original(kAttempt));
         w.op.history_enrollment_id = id(99);
       },
       "EnrollmentChanged"},
      {"replay of the receipt's operation",
       [](World& w) {
         // No record is stored, yet the result is committed: the receipt alone settles a replay.
         w.receipt = Receipt{w.op.encode(), 7};
       },
       "committed"},
      {"receipt of another operation",
       [](World& w) {
         auto other = w.op;
         // The operation id stays the same and one field differs, which shows that the whole
         // operation is compared.
         other.base_revision = 1;
         w.receipt = Receipt{other.encode(), 7};
       },
       "ReceiptMismatch"},
      {"receipt that does not decode",
       [](World& w) {
         // An unreadable receipt still proves that something was committed under this id, so it
         // refuses instead of being treated as absent.
         w.receipt = Receipt{json::Value("x"), 7};
       },
       "ReceiptMismatch"},
      {"settings under a free id",
       [](World& w) {
         w.op.category = Category::settings;
         // The settings generation, needed to get past consent and reach the id check.
         w.op.consent_generation = 2;
         w.op.content = theme("dark");
       },
       "Invalid"},
      {"dictionary under a setting id", [](World& w) { w.op.record_id = wire::setting_id(wire::SettingKey::theme); },
       "Invalid"},
      {"stored under another category",
       [](World& w) {
         w.stored(1, hint("a"));
         // Changed after stored(), which had copied the operation's own category.
         w.record->record.category = Category::transcripts;
         w.op.base_revision = 1;
       },
       "Invalid"},
      {"stored from another origin",
       [](World& w) {
         w.stored(1, hint("a"));
         w.record->record.origin_device_id = id(98);
         w.op.base_revision = 1;
       },
       "Invalid"},
      {"deleted dictionary record",
       [](World& w) {
         w.stored(2, std::nullopt);
         // The base is up to date, so even a client that knows of the deletion cannot bring the
         // entry back.
         w.op.base_revision = 2;
       },
       "Deleted"},
      {"deleted setting, same generation",
       [](World& w) {
         w.op.category = Category::settings;
         w.op.consent_generation = 3;
         // Raised from 2 to 3 to equal the generation the record was deleted under; 3 >= 3
         // refuses.
         w.account->consent.settings = {true, 3};
         w.op.record_id = wire::setting_id(wire::SettingKey::theme);
         w.op.content = theme("dark");
         w.stored(2, std::nullopt, 3);
         w.op.base_revision = 2;
       },
       "Deleted"},
      {"deleted setting, generation moved on",
       [](World& w) {
         w.op.category = Category::settings;
         w.op.consent_generation = 4;
         // One generation later than the deletion: 3 >= 4 is false, so the setting may be written
         // again.
         w.account->consent.settings = {true, 4};
         w.op.record_id = wire::setting_id(wire::SettingKey::theme);
         w.op.content = theme("dark");
         w.stored(2, std::nullopt, 3);
         w.op.base_revision = 2;
       },
       "plan"},
      {"entry kind changes",
       [](World& w) {
         // The stored entry is a correction while the operation carries a hint.
         w.stored(1, correction());
         w.op.base_revision = 1;
       },
       "Invalid"},
      {"setting under another key's id",
       [](World& w) {
         w.op.category = Category::settings;
         w.op.consent_generation = 2;
         // A real setting id, so the first id check passes and the later one, which compares the
         // content with the id, refuses.
         w.op.record_id = wire::setting_id(wire::SettingKey::ui_language);
         w.op.content = theme("dark");
       },
       "Invalid"},
      {"base behind the cloud",
       [](World& w) {
         w.stored(5, hint("a"));
         w.op.base_revision = 3;
       },
       "stale"},
      {"base on a missing record", [](World& w) { w.op.base_revision = 3; }, "MissingRecord"},
      {"transcript exists and is written again",
       [](World& w) {
         w.transcripts(original(kAttempt));
         w.stored(1, original(kAttempt), 4);
         // Matches the stored revision; with the default base the row would end as stale before
         // reaching the transcript rules.
         w.op.base_revision = 1;
       },
       "Immutable"},
      {"second record from one attempt",
       [](World& w) {
         w.transcripts(original(kAttempt));
         w.links[{"attempts", kAttempt}] = json::Value{{"original_record_id", id(50).to_string()}};
       },
       "Invalid"},
      {"derived without family", [](World& w) { w.transcripts(derived(id(50), id(50))); }, "Invalid"},
      {"derived into a deleted family",
       [](World& w) {
         w.transcripts(derived(id(50), id(50)));
         w.links[{"families", id(50)}] = family(0, true);
         // The parent is present and live, so only the family's deleted flag can refuse.
         w.links[{"records", id(50)}] = live_transcript_doc();
       },
       "Deleted"},
      {"derived whose parent is not a member",
       [](World& w) {
         w.transcripts(derived(id(50), id(51)));
         // The single member is id(100), not the parent id(51), which is otherwise an acceptable
         // live transcript.
         w.links[{"families", id(50)}] = family(1);
         w.links[{"records", id(51)}] = live_transcript_doc();
       },
       "Invalid"},
      {"derived whose parent is missing",
       [](World& w) {
         w.transcripts(derived(id(50), id(50)));
         // The family exists but the parent's record document does not.
         w.links[{"families", id(50)}] = family(0);
       },
       "Invalid"},
      {"family with 199 members takes one more",
       [](World& w) {
         w.transcripts(derived(id(50), id(50)));
         // The last size that passes, since 199 is below the limit of 200.
         w.links[{"families", id(50)}] = family(199);
         w.links[{"records", id(50)}] = live_transcript_doc();
       },
       "plan"},
      {"family with 200 members is full",
       [](World& w) {
         w.transcripts(derived(id(50), id(50)));
         w.links[{"families", id(50)}] = family(200);
         w.links[{"records", id(50)}] = live_transcript_doc();
       },
       "FamilyFull"},
      {"a dictionary entry in the transcripts category", [](World& w) { w.transcripts(hint("x")); }, "Invalid"},
  };
  for (const auto& row : rows) {
    // A fresh world for each row keeps one row's changes out of the next.
    World w;
    row.set(w);
    // EXPECT lets the remaining rows run after a failure, and the row's text tells which one
    // failed.
    EXPECT_EQ(outcome(w.run()), row.outcome) << row.what;
  }
}

// Revision 7 can only come from the receipt: with no stored record, planning afresh would give 1.
TEST(Plan, ReplayCommitsAtTheReceiptsRevision) {
  World w;
  w.receipt = Receipt{w.op.encode(), 7};
  auto r = w.run();
  ASSERT_EQ(outcome(r), "committed");
  EXPECT_EQ(std::get<wire::Committed>(std::get<wire::Decision>(r)).record, w.op.record(7));
}

TEST(Plan, StaleCarriesTheCloudRecord) {
  World w;
  w.stored(5, hint("cloud"));
  w.op.base_revision = 3;
  auto r = w.run();
  ASSERT_EQ(outcome(r), "stale");
  // The whole cloud record at revision 5 comes back, not merely the verdict.
  EXPECT_EQ(std::get<wire::Stale>(std::get<wire::Decision>(r)).record, w.record->record);
}

// Follows a plain update from revision 4 to 5 and checks that the decision, the stored document
// and the receipt's operation agree; a dictionary entry writes no links.
TEST(Plan, WritesForAnUpdate) {
  World w;
  w.stored(4, hint("old"));
  w.op.base_revision = 4;
  auto r = w.run();
  ASSERT_EQ(outcome(r), "plan");
  const Plan& plan = std::get<Plan>(r);
  EXPECT_EQ(plan.revision, 5u);
  EXPECT_EQ(plan.decision.record, w.op.record(5));
  EXPECT_EQ(plan.stored, (Stored{w.op.record(5), w.op.operation_id, 3}));
  EXPECT_EQ(plan.operation, w.op.encode());
  EXPECT_TRUE(plan.links.empty());
}

// Covers a new original, a derived transcript and deletions with and without a family.
TEST(Plan, TranscriptLinks) {
  {
    World w;
    w.transcripts(original(kAttempt));
    const Plan plan = std::get<Plan>(w.run());
    Links expected;
    expected[{"attempts", kAttempt}] = json::Value{{"original_record_id", kRecord.to_string()}};
    expected[{"families", kRecord}] = json::Value{{"member_ids", json::Value::array()}, {"deleted", false}};
    EXPECT_EQ(plan.links, expected);
    // Pins the iteration order of the link writes, in which "attempts" comes before "families".
    EXPECT_EQ(plan.links.begin()->first.first, "attempts");
  }
  {
    // The parent is the original itself: no membership needed, and the record joins at the end.
    World w;
    w.transcripts(derived(id(50), id(50)));
    w.links[{"families", id(50)}] = family(1);
    w.links[{"records", id(50)}] = live_transcript_doc();
    const Plan plan = std::get<Plan>(w.run());
    // The expected list is built independently: the one existing member first, then the new
    // record.
    json::Value members = family(1)["member_ids"];
    members.push_back(kRecord.to_string());
    EXPECT_EQ(plan.links.at({"families", id(50)}), (json::Value{{"member_ids", members}, {"deleted", false}}));
  }
  {
    World w;
    w.transcripts(original(kAttempt));
    // Dropping the content turns the operation into a deletion while category, generation and
    // enrolment stay valid.
    w.op.content.reset();
    w.stored(1, original(kAttempt), 4);
    w.op.base_revision = 1;
    json::Value fam = family(2);
    // A field planning does not know; the expected document lacks it because the deleted family is
    // rebuilt from its member list alone.
    fam["extra"] = 1;
    w.links[{"families", kRecord}] = fam;
    const Plan plan = std::get<Plan>(w.run());
    EXPECT_EQ(plan.links.at({"families", kRecord}),
              (json::Value{{"member_ids", family(2)["member_ids"]}, {"deleted", true}}));
  }
  {
    // Deleting a transcript whose family is missing writes only the record and the receipt.
    World w;
    w.transcripts(original(kAttempt));
    w.op.content.reset();
    w.stored(1, original(kAttempt), 4);
    w.op.base_revision = 1;
    EXPECT_TRUE(std::get<Plan>(w.run()).links.empty());
  }
}

}  // namespace
}  // namespace account_sync::plan
