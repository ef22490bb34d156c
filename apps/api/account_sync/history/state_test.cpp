/*
 * Tests the history documents from end to end: the JSON form of `State` and `Catalog`, and how
 * they are stored on disk. The fixture tests write a legacy JSON document or start from none, go
 * through the `disk` functions, and then look at the result either by reading it back or by
 * opening the database directly with `stored`. That second view pins what a round trip cannot
 * show, namely sequence numbers, the clock and the exact header text. The remaining tests parse or
 * print small values without touching the disk.
 */
#include "apps/api/account_sync/history/state.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/testing/temp_dir.h"

namespace account_sync::history {
namespace {

using ::testing::ElementsAre;
namespace disk = history_disk;

// Zero padding makes the ids sort in the order of their numbers, which the expectations on sorted
// sets rely on: `id_of(2)` comes before `id_of(10)`.
base::Uuid id_of(int n) { return *base::Uuid::parse(fmt::format("00000000-0000-4000-8000-{:012d}", n)); }

json::Value operation(std::string_view operation_id, int record) {
  return {{"operation_id", operation_id}, {"record_id", id_of(record).to_string()}, {"content", {{"state", "live"}}}};
}

void write_text(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before a
  // test opens the document.
  std::ofstream(path, std::ios::binary) << text;
}

// (field, key, seq) of every entry, in sequence order, and the stored header and clock.
struct Stored {
  std::vector<std::tuple<std::string, std::string, std::int64_t>> entries;
  std::string header;
  std::int64_t clock = 0;
};

// Reads the tables without going through `disk`, so looking at the file can neither import a
// legacy document nor advance the clock. The database must exist already, because a read-only open
// does not create one and throws.
Stored stored(const std::filesystem::path& document) {
  SQLite::Database db(disk::database_path(document), SQLite::OPEN_READONLY);
  Stored out;
  // Field and key break ties, since entries of different collections can share a sequence number
  // after an import.
  SQLite::Statement entries(db, "SELECT field,key,seq FROM entries ORDER BY seq,field,key");
  while (entries.executeStep())
    out.entries.emplace_back(entries.getColumn(0).getString(), entries.getColumn(1).getString(),
                             entries.getColumn(2).getInt64());
  SQLite::Statement meta(db, "SELECT value FROM meta");
  if (meta.executeStep()) out.header = meta.getColumn(0).getString();
  SQLite::Statement clock(db, "SELECT seq FROM clock");
  if (clock.executeStep()) out.clock = clock.getColumn(0).getInt64();
  return out;
}

std::string uuid_text(int n) { return id_of(n).to_string(); }

class StateDocument : public ::testing::Test {
 protected:
  // Must stay the first member: the two paths below are initialised from it in declaration order.
  base::testing::TempDir dir_;
  std::filesystem::path state_ = dir_ / "Accounts" / "p" / "history.json";
  std::filesystem::path catalog_ = dir_ / "State" / "account-history" / "catalog.json";
};

// The first read of a legacy document moves it into the database and deletes it. The operation ids
// are out of alphabetical order on purpose: op-c, op-a, op-b must keep the numbers 1, 2, 3.
TEST_F(StateDocument, LegacyOutboxAndHiddenBecomeEntriesInTheirOrder) {
  json::Value legacy = {{"joined", true},
                        {"epoch", 4},
                        {"outbox", {operation("op-c", 1), operation("op-a", 2), operation("op-b", 1)}},
                        {"hidden", {uuid_text(9), uuid_text(8)}}};
  write_text(state_, legacy.dump());

  auto state = disk::read<State>(state_);
  ASSERT_TRUE(state.has_value());
  EXPECT_FALSE(std::filesystem::exists(state_));
  auto file = stored(state_);
  EXPECT_THAT(file.entries,
              ElementsAre(std::tuple{"hidden", uuid_text(9), 1}, std::tuple{"outbox", "op-c", 1},
                          std::tuple{"hidden", uuid_text(8), 2}, std::tuple{"outbox", "op-a", 2},
                          std::tuple{"outbox", "op-b", 3}));
  // The collections have left the header, and the remaining keys are in ascending order rather
  // than in the order they were written above, because the import prints a parsed object.
  EXPECT_EQ(file.header, R"({"epoch":4,"joined":true})");
  // The clock starts at the highest imported number: 3 from the outbox, not 2 from the hidden ids.
  EXPECT_EQ(file.clock, 3);

  EXPECT_EQ(state->outbox.to_json(), legacy["outbox"]);
  EXPECT_TRUE(state->hidden.contains(id_of(8)) && state->hidden.contains(id_of(9)));
  EXPECT_TRUE(state->joined);
  EXPECT_EQ(state->epoch, 4u);
  EXPECT_TRUE(state->outbox.contains_record(id_of(1)));
}

// Compares the header as text, so key order and the explicit nulls count as part of the stored
// form. The first read finds no document and yields the default state.
TEST_F(StateDocument, SaveWritesEveryHeaderKeyInOrder) {
  State state = *disk::read<State>(state_);
  ASSERT_TRUE(disk::write(state_, state).has_value());
  EXPECT_EQ(stored(state_).header,
            R"({"epoch":0,"generation":0,"enrollment":null,"joined":false,"trust":null,"preview":null,)"
            R"("last_success_ms":null,"error":null,"poll_cursor":null,"catalog_cursor":0})");

  state.enrollment = id_of(5);
  state.trust = std::string(kTrustMarker);
  state.joined = true;
  state.error = sync::RemoteError::permission_denied;
  state.catalog_cursor = -3;
  // The positional values appear in the expected text as id, mode, local_records 2, trust,
  // attempts, epoch 1 and revision 1. The trust text is spelled out there, so a changed constant
  // fails this test.
  state.preview = Preview{id_of(6), history_wire::HistoryMode::include_existing, 2, std::string(kTrustMarker),
                          {id_of(1)}, 1, 1};
  ASSERT_TRUE(disk::write(state_, state).has_value());
  EXPECT_EQ(stored(state_).header,
            R"({"epoch":0,"generation":0,"enrollment":")" + uuid_text(5) +
                R"(","joined":true,"trust":"firebase-service-readable-v1","preview":{"id":")" + uuid_text(6) +
                R"(","mode":"include_existing","local_records":2,"trust":"firebase-service-readable-v1",)"
                R"("attempts":[")" + uuid_text(1) +
                R"("],"epoch":1,"revision":1},"last_success_ms":null,"error":"permission_denied",)"
                R"("poll_cursor":null,"catalog_cursor":-3})");
  auto back = disk::metadata<State>(state_);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->preview, state.preview);
  EXPECT_EQ(back->error, state.error);
  EXPECT_EQ(back->catalog_cursor, -3);
}

// Unknown members are ignored and null stands for an absent optional, but a known member of the
// wrong type refuses the whole header. So `version` passes, while a textual epoch, a numeric
// `joined`, an unknown error name, an array for `rows` and a hidden id that is not a UUID do not.
TEST(StateReading, HeadersByTheReadingRules) {
  struct Case {
    std::string_view text;
    bool readable;
  };
  const Case cases[] = {
      {R"({})", true},
      {R"({"epoch":1,"version":7})", true},
      {R"({"epoch":1,"enrollment":null,"preview":null,"error":null})", true},
      {R"({"epoch":"1"})", false},
      {R"({"joined":1})", false},
      {R"({"error":"lost"})", false},
      {R"({"rows":[]})", false},
      {R"({"hidden":["x"]})", false},
      {R"([])", false},
  };
  for (const auto& c : cases) {
    auto value = json::parse(c.text);
    // These texts are all valid JSON, so a refusal below comes from `State::from_json` and not
    // from the parser.
    ASSERT_TRUE(value.has_value()) << c.text;
    EXPECT_EQ(State::from_json(*value).has_value(), c.readable) << c.text;
  }
  // Members left out keep their defaults instead of making the header unreadable.
  auto defaults = State::from_json(*json::parse(R"({"epoch":2})"));
  EXPECT_EQ(defaults->catalog_cursor, 0);
  EXPECT_FALSE(defaults->joined);
}

// The import stops at the repeated member before anything is committed. The document must survive
// that, since it is still the only copy of the data.
TEST_F(StateDocument, RepeatedHeaderMemberMakesTheDocumentUnreadable) {
  write_text(state_, R"({"epoch":1,"epoch":2})");
  EXPECT_EQ(disk::read<State>(state_).error(), sync::RemoteError::storage_failed);
  EXPECT_TRUE(std::filesystem::exists(state_));
}

TEST_F(StateDocument, OutboxKeepsItsOrderAcrossSavesAndPops) {
  disk::Cache<State> cache;
  {
    auto lease = disk::Lease<State>::open(cache, state_);
    ASSERT_TRUE(lease.has_value());
    // The ids z, a, m are not sorted, so an order taken from the keys would show up as a failure.
    // Records 1, 1, 2 let z and a share a record.
    for (auto [id, record] : {std::pair{"z", 1}, std::pair{"a", 1}, std::pair{"m", 2}})
      lease->edit().outbox.push(operation(id, record));
    ASSERT_TRUE(lease->save().has_value());
    // This pop removes z, which the first save has already stored, so the second save has to
    // delete its entry as well as add b behind m.
    lease->edit().outbox.pop();
    lease->edit().outbox.push(operation("b", 3));
    ASSERT_TRUE(lease->save().has_value());
  }
  auto state = disk::read<State>(state_);
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->outbox.to_json(), (json::Value{operation("a", 1), operation("m", 2), operation("b", 3)}));
  // Operation a still refers to record 1 after z, the other operation for it, is gone.
  EXPECT_TRUE(state->outbox.contains_record(id_of(1)));
  EXPECT_EQ(*disk::count<State>(state_, "outbox", false), 3u);
}

// Going from {1, 2} to {2, 3} must delete the stored entry of 1; writing the new members alone
// would bring it back on the next read.
TEST_F(StateDocument, IdsReplaceWritesTheNewSetAndDeletesTheRest) {
  State state = *disk::read<State>(state_);
  state.eligible.replace({id_of(1), id_of(2)});
  ASSERT_TRUE(disk::write(state_, state).has_value());
  state.eligible.replace({id_of(2), id_of(3)});
  ASSERT_TRUE(disk::write(state_, state).has_value());
  auto back = disk::read<State>(state_);
  ASSERT_TRUE(back.has_value());
  EXPECT_THAT(back->eligible.items(), ElementsAre(id_of(2), id_of(3)));
  EXPECT_EQ(back->eligible.to_json(), state.eligible.to_json());
}

// The header holds the device alone. Records and skipped ids are stored as entries and must not
// appear in it, even when they are empty.
TEST_F(StateDocument, CatalogueStartsWithTheNilDeviceAndKeepsItsHeaderApart) {
  auto catalog = disk::read<Catalog>(catalog_);
  ASSERT_TRUE(catalog.has_value());
  EXPECT_EQ(catalog->device, base::Uuid{});
  ASSERT_TRUE(disk::write(catalog_, *catalog).has_value());
  EXPECT_EQ(stored(catalog_).header, R"({"device":"00000000-0000-0000-0000-000000000000"})");

  catalog->device = id_of(42);
  catalog->records.insert(id_of(1), json::Value{{"content", {{"state", "live"}}}});
  catalog->skipped.insert(id_of(2));
  ASSERT_TRUE(disk::write(catalog_, *catalog).has_value());
  auto back = disk::read<Catalog>(catalog_);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->device, id_of(42));
  EXPECT_EQ(back->records.to_json(), catalog->records.to_json());
  EXPECT_TRUE(back->skipped.contains(id_of(2)));
  // The count is restricted to live entries, and the row qualifies through its `content.state`.
  EXPECT_EQ(*disk::count<Catalog>(catalog_, "records", true), 1u);

  // Refused in turn: a device that is not text, a device that is not a UUID, and an object where
  // an array of ids is expected.
  for (std::string_view bad : {R"({"device":7})", R"({"device":"x"})", R"({"skipped":{}})"})
    EXPECT_FALSE(Catalog::from_json(*json::parse(bad)).has_value()) << bad;
  EXPECT_TRUE(Catalog::from_json(*json::parse(R"({"other":1})")).has_value());
}

// A mode is accepted as plain text or as an object whose single key is the name with a null value.
// Names are matched by exact case, and unknown ones are refused.
TEST(HistoryMode, ReadFromTextOrSingleKeyObject) {
  using history_wire::HistoryMode;
  EXPECT_EQ(base::json::read<HistoryMode>(R"("include_existing")"), HistoryMode::include_existing);
  EXPECT_EQ(base::json::read<HistoryMode>(R"({"include_existing":null})"), HistoryMode::include_existing);
  EXPECT_EQ(base::json::read<HistoryMode>(R"("future_only")"), HistoryMode::future_only);
  EXPECT_FALSE(base::json::read<HistoryMode>(R"("Include_existing")").has_value());
  EXPECT_FALSE(base::json::read<HistoryMode>(R"("off")").has_value());
}

// The array form gives the same seven values by position. The object form ignores the unknown
// `later` but refuses absent members.
TEST(HistoryPreview, ObjectOrArrayFormAndStrictKeys) {
  const std::string object = R"({"id":")" + uuid_text(1) +
                             R"(","mode":"future_only","local_records":0,"trust":"firebase-service-readable-v1",)"
                             R"("attempts":[],"epoch":1,"revision":1,"later":true})";
  const std::string array =
      R"([")" + uuid_text(1) + R"(","future_only",0,"firebase-service-readable-v1",[],1,1])";
  auto from_object = base::json::read<Preview>(object);
  auto from_array = base::json::read<Preview>(array);
  ASSERT_TRUE(from_object.has_value());
  ASSERT_TRUE(from_array.has_value());
  EXPECT_EQ(*from_object, *from_array);
  EXPECT_FALSE(base::json::read<Preview>(R"({"id":")" + uuid_text(1) + R"("})").has_value());
  EXPECT_FALSE(base::json::read<Preview>(R"({"epoch":1,"epoch":1})").has_value());
}

// Replies are compared as text, so the order of their keys is fixed here.
TEST(HistoryReplies, StatusAndPageInTheirKeyOrder) {
  Status status{true, 3, 7, std::nullopt, sync::RemoteError::offline, 2, 1};
  EXPECT_EQ(status.to_json(),
            R"({"joined":true,"pending":3,"copies":7,"last_success_ms":null,"error":"offline","not_synced":2,)"
            R"("refused_edits":1})");
  // Inside a record the keys come out sorted, a before b, although b was put in first. `next` is
  // printed as null when there is no further id.
  Page page{{json::Value{{"b", 1}, {"a", 2}}}, id_of(3)};
  EXPECT_EQ(page.body(), R"({"records":[{"a":2,"b":1}],"next":")" + uuid_text(3) + R"("})");
  EXPECT_EQ(Page{}.body(), R"({"records":[],"next":null})");
}

}  // namespace
}  // namespace account_sync::history
