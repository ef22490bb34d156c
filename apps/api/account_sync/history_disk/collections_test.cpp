/*
 * Checks the collections in memory, without a database: the family index of `Rows`, the set
 * behaviour of `Ids`, the order kept by `Queue`, and above all what they report as changed. Most
 * tests load or fill a collection, change it, and compare the reported keys through the helper
 * `keys`. Calling `clean` stands for a finished save, after which only newer changes may appear.
 */
#include "apps/api/account_sync/history_disk/collections.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace account_sync::history_disk {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Ids sort like their numbers, so the expected lists can be written in ascending order.
base::Uuid id_of(int n) { return *base::Uuid::parse(fmt::format("00000000-0000-4000-8000-{:012d}", n)); }

json::Value row_of_family(int family, std::string_view text = "t") {
  return {{"content", {{"state", "live"}, {"data", {{"original_record_id", id_of(family).to_string()}, {"text", text}}}}}};
}

json::Value operation(std::string_view operation_id, std::string_view record_id) {
  return {{"operation_id", operation_id}, {"record_id", record_id}};
}

// Shortens a change to its key followed by `=` for a write or `-` for a deletion, so key, kind and
// order are compared at once.
std::vector<std::string> keys(const std::vector<Change>& changes) {
  std::vector<std::string> out;
  for (const auto& [key, value] : changes) out.push_back(key + (value ? "=" : "-"));
  return out;
}

TEST(HistoryRows, FamiliesFollowReinsertsAndRemovals) {
  Rows rows;
  rows.insert(id_of(1), row_of_family(100));
  rows.insert(id_of(2), row_of_family(100));
  // This row has no `data`, hence no family, and must not turn up in any of the lists below.
  rows.insert(id_of(3), json::Value{{"content", {{"state", "deleted"}}}});
  EXPECT_THAT(rows.family(id_of(100)), ElementsAre(id_of(1), id_of(2)));

  // Inserting under a known id with another family has to take row 2 out of family 100 as well as
  // add it to 200.
  rows.insert(id_of(2), row_of_family(200));
  EXPECT_THAT(rows.family(id_of(100)), ElementsAre(id_of(1)));
  EXPECT_THAT(rows.family(id_of(200)), ElementsAre(id_of(2)));
  rows.remove(id_of(1));
  // A family that has lost its last row answers just like one that never existed.
  EXPECT_THAT(rows.family(id_of(100)), IsEmpty());
  EXPECT_THAT(rows.family(id_of(999)), IsEmpty());

  // The index is not part of the JSON form, so it has to be rebuilt from the rows, and without
  // marking them as changed.
  auto rebuilt = Rows::from_json(rows.to_json());
  ASSERT_TRUE(rebuilt.has_value());
  EXPECT_THAT(rebuilt->family(id_of(200)), ElementsAre(id_of(2)));
  EXPECT_THAT(rebuilt->changes(), IsEmpty());
}

TEST(HistoryRows, ChangesNameEachKeyOnceWithItsCurrentValue) {
  // The doubled braces build an object with one member, from the id to its row.
  Rows rows = *Rows::from_json(json::Value{{id_of(1).to_string(), row_of_family(1)}});
  rows.insert(id_of(1), row_of_family(1));  // equal: nothing recorded
  EXPECT_THAT(rows.changes(), IsEmpty());

  rows.insert(id_of(2), row_of_family(1));
  rows.insert(id_of(2), row_of_family(1, "again"));
  rows.insert(id_of(3), row_of_family(1));
  rows.remove(id_of(3));  // added and removed before a save: written as a deletion
  // Drops row 1, which came from the load, so its stored entry has to be deleted.
  rows.retain([](const base::Uuid& id, const json::Value&) { return id != id_of(1); });
  EXPECT_THAT(keys(rows.changes()), ElementsAre(id_of(1).to_string() + "-", id_of(2).to_string() + "=",
                                                id_of(3).to_string() + "-"));
  // Row 2 was inserted twice but is reported once, with the second text.
  EXPECT_EQ(*rows.changes()[1].second, row_of_family(1, "again"));
  clean_rows(rows);
  // Only row 2 is left to clear. Rows 1 and 3 went before the clean and must not be reported a
  // second time.
  rows.clear();
  EXPECT_THAT(keys(rows.changes()), ElementsAre(id_of(2).to_string() + "-"));
}

TEST(HistoryRows, RefusesKeysThatAreNotIds) {
  EXPECT_FALSE(Rows::from_json(json::Value{{"not-an-id", 1}}).has_value());
  EXPECT_FALSE(Rows::from_json(json::Value::array()).has_value());
}

TEST(HistoryIds, ReplaceWritesTheNewSetAndDeletesWhatLeft) {
  Ids ids = *Ids::from_json(json::Value{id_of(1).to_string(), id_of(2).to_string(), id_of(2).to_string()});
  EXPECT_EQ(ids.size(), 2u);
  // Id 2 is in both sets and is still reported as a write.
  ids.replace({id_of(2), id_of(3)});
  EXPECT_THAT(keys(ids.changes()), ElementsAre(id_of(1).to_string() + "-", id_of(2).to_string() + "=",
                                               id_of(3).to_string() + "="));
  EXPECT_EQ(*ids.changes()[1].second, json::Value(true));
  ids.clean();
  // Already a member, so nothing is recorded.
  ids.insert(id_of(3));
  EXPECT_THAT(ids.changes(), IsEmpty());
  ids.retain([](const base::Uuid& id) { return id == id_of(3); });
  EXPECT_THAT(keys(ids.changes()), ElementsAre(id_of(2).to_string() + "-"));
  EXPECT_FALSE(Ids::from_json(json::Value{1}).has_value());
  EXPECT_FALSE(Ids::from_json(json::Value{"x"}).has_value());
}

TEST(HistoryQueue, ChangesComeInPushAndPopOrder) {
  Queue queue;
  ASSERT_TRUE(queue.push(operation("c", id_of(1).to_string())));
  ASSERT_TRUE(queue.push(operation("a", id_of(2).to_string())));
  queue.pop();
  ASSERT_TRUE(queue.push(operation("b", id_of(3).to_string())));
  // The counters run c 1, a 2, the pop of c 3, b 4. The pop replaces the push of c, which leaves
  // a, c, b.
  EXPECT_THAT(keys(queue_changes(queue)), ElementsAre("a=", "c-", "b="));
  EXPECT_EQ(queue.counter(), 4u);
  queue.clean();
  EXPECT_THAT(queue_changes(queue), IsEmpty());
  // The counter goes on after a clean instead of restarting at 0.
  EXPECT_EQ(queue.counter(), 4u);
  queue.clear();
  EXPECT_THAT(keys(queue_changes(queue)), ElementsAre("a-", "b-"));
  // Refused because it names no record.
  EXPECT_FALSE(queue.push(json::Value{{"operation_id", "x"}}));
}

TEST(HistoryQueue, ContainsRecordUntilItsLastOperationIsPopped) {
  Queue queue;
  queue.push(operation("1", id_of(7).to_string()));
  queue.push(operation("2", id_of(7).to_string()));
  queue.push(operation("3", "00000000-0000-4000-8000-00000000000A"));
  // One of the two operations for record 7 goes; the other must keep the record found.
  queue.pop();
  EXPECT_TRUE(queue.contains_record(id_of(7)));
  auto reloaded = Queue::from_json(queue.to_json());
  ASSERT_TRUE(reloaded.has_value());
  EXPECT_TRUE(reloaded->contains_record(id_of(7)));
  // A reloaded queue starts counting afresh, as loading is not a change.
  EXPECT_EQ(reloaded->counter(), 0u);
  queue.pop();
  EXPECT_FALSE(queue.contains_record(id_of(7)));
  // Compared as text: an upper-case record id is not the id.
  EXPECT_FALSE(queue.contains_record(*base::Uuid::parse("00000000-0000-4000-8000-00000000000a")));
}

}  // namespace
}  // namespace account_sync::history_disk
