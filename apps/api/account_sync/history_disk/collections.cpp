/*
 * Implements the three in-memory collections of a history document and the record of what changed
 * in them. Mutating calls update the items, any lookup index and the set of changed keys together.
 * `changes` or `queue_changes` then turns those keys into writes and deletions for a save, and
 * `clean` forgets them. Loading from JSON leaves that record empty, so entries that were just read
 * are not written again.
 */
#include "apps/api/account_sync/history_disk/collections.h"

#include <algorithm>

namespace account_sync::history_disk {

namespace {

// The family a row names, when `content.data.original_record_id` is a UUID string.
std::optional<base::Uuid> family_of(const json::Value& row) {
  const json::Value* content = json::find(row, "content");
  const json::Value* data = content ? json::find(*content, "data") : nullptr;
  const json::Value* original = data ? json::find(*data, "original_record_id") : nullptr;
  if (!original || !original->is_string()) return std::nullopt;
  return base::Uuid::parse(original->get_ref<const std::string&>());
}

std::optional<std::string> string_member(const json::Value& value, std::string_view name) {
  const json::Value* member = json::find(value, name);
  if (!member || !member->is_string()) return std::nullopt;
  return member->get<std::string>();
}

}  // namespace

// ---- Rows ----

void Rows::insert(const base::Uuid& id, json::Value value) {
  // An equal row records nothing, so repeating an insert causes no write.
  if (auto it = items_.find(id); it != items_.end() && it->second == value) return;
  // The old row has to go first, because its family can only be found from its old value. Moving
  // row 2 from family 100 to 200 would otherwise leave it listed under both.
  remove(id);
  if (auto family = family_of(value)) families_[*family].insert(id);
  changed_.insert(id);
  // Moved in last, since `family_of` above still reads the value.
  items_.insert_or_assign(id, std::move(value));
}

void Rows::remove(const base::Uuid& id) {
  auto it = items_.find(id);
  if (it == items_.end()) return;
  if (auto family = family_of(it->second)) {
    // The family's set stays, even when it becomes empty.
    if (auto set = families_.find(*family); set != families_.end()) set->second.erase(id);
  }
  items_.erase(it);
  changed_.insert(id);
}

void Rows::clear() {
  // The ids are recorded before the items are dropped; afterwards nothing would tell the save what
  // to delete.
  for (const auto& [id, row] : items_) changed_.insert(id);
  items_.clear();
  families_.clear();
}

void Rows::retain(const std::function<bool(const base::Uuid&, const json::Value&)>& keep) {
  // Collected first because `remove` erases from the map being walked. The ids are copies, as
  // `remove` still uses its argument after erasing the entry that holds the key.
  std::vector<base::Uuid> gone;
  for (const auto& [id, row] : items_)
    if (!keep(id, row)) gone.push_back(id);
  for (const auto& id : gone) remove(id);
}

std::vector<base::Uuid> Rows::family(const base::Uuid& family_id) const {
  auto it = families_.find(family_id);
  if (it == families_.end()) return {};
  return {it->second.begin(), it->second.end()};
}

// Values are looked up now, not when the change happened, so several changes to one row come out
// as its latest value. An id no longer present becomes a deletion, even if it was never stored.
std::vector<Change> Rows::changes() const {
  std::vector<Change> out;
  out.reserve(changed_.size());
  for (const auto& id : changed_) {
    auto it = items_.find(id);
    out.emplace_back(id.to_string(), it == items_.end() ? std::nullopt : std::optional<json::Value>(it->second));
  }
  return out;
}

// The pointer lasts until the row is removed or replaced by a different value; a replacement
// erases the old map entry too.
const json::Value* Rows::find(const base::Uuid& id) const {
  auto it = items_.find(id);
  return it == items_.end() ? nullptr : &it->second;
}

std::optional<Rows> Rows::from_json(const json::Value& value) {
  if (!value.is_object()) return std::nullopt;
  Rows rows;
  for (const auto& [key, row] : value.items()) {
    auto id = base::Uuid::parse(key);
    if (!id) return std::nullopt;
    // Goes through `insert` to build the family index. The changes this records are dropped after
    // the loop, as the rows came from storage.
    rows.insert(*id, row);
  }
  rows.changed_.clear();
  return rows;
}

json::Value Rows::to_json() const {
  json::Value out = json::Value::object();
  for (const auto& [id, row] : items_) out[id.to_string()] = row;
  return out;
}

// ---- Ids ----

void Ids::insert(const base::Uuid& id) {
  if (items_.insert(id).second) changed_.insert(id);
}

void Ids::clear() {
  changed_.insert(items_.begin(), items_.end());
  items_.clear();
}

// Members of both sets are recorded again and so are rewritten: {1, 2} replaced by {2, 3} gives a
// deletion of 1 and writes of 2 and 3. The argument must not be this object's own `items()`, which
// `clear` empties before the loop.
void Ids::replace(const std::set<base::Uuid>& ids) {
  clear();
  for (const auto& id : ids) insert(id);
}

void Ids::retain(const std::function<bool(const base::Uuid&)>& keep) {
  for (auto it = items_.begin(); it != items_.end();) {
    if (keep(*it)) {
      ++it;
    } else {
      // Recorded before the erase, which destroys the id that `it` points to.
      changed_.insert(*it);
      it = items_.erase(it);
    }
  }
}

// Membership is stored as the value `true`; the key carries the id.
std::vector<Change> Ids::changes() const {
  std::vector<Change> out;
  out.reserve(changed_.size());
  for (const auto& id : changed_)
    out.emplace_back(id.to_string(), items_.contains(id) ? std::optional<json::Value>(true) : std::nullopt);
  return out;
}

std::optional<Ids> Ids::from_json(const json::Value& value) {
  if (!value.is_array()) return std::nullopt;
  Ids ids;
  for (const auto& element : value) {
    if (!element.is_string()) return std::nullopt;
    auto id = base::Uuid::parse(element.get_ref<const std::string&>());
    if (!id) return std::nullopt;
    // Inserted directly rather than through `insert`, so nothing is recorded as changed.
    ids.items_.insert(*id);
  }
  return ids;
}

json::Value Ids::to_json() const {
  json::Value out = json::Value::array();
  for (const auto& id : items_) out.push_back(id.to_string());
  return out;
}

// ---- Queue ----

bool Queue::push(json::Value operation) {
  auto operation_id = string_member(operation, "operation_id");
  auto record_id = string_member(operation, "record_id");
  if (!operation_id || !record_id) return false;
  ++counter_;
  record_ids_.insert(*record_id);
  // A later change to the same operation id replaces the earlier one and takes its newer counter.
  // The operation is copied here because the next line moves it into the queue.
  changed_.insert_or_assign(*operation_id, std::pair{counter_, std::optional<json::Value>(operation)});
  items_.push_back(std::move(operation));
  return true;
}

void Queue::pop() {
  if (items_.empty()) return;
  json::Value first = std::move(items_.front());
  items_.pop_front();
  ++counter_;
  // Erases a single occurrence through the iterator. Erasing by value would drop every operation
  // of that record, and `contains_record` would turn false while some were still queued.
  if (auto record_id = string_member(first, "record_id"))
    if (auto it = record_ids_.find(*record_id); it != record_ids_.end()) record_ids_.erase(it);
  // An operation loaded from a damaged file may lack its key; it leaves memory all the same, and
  // without a key there is no stored entry this pop could name.
  if (auto operation_id = string_member(first, "operation_id"))
    changed_.insert_or_assign(*operation_id, std::pair{counter_, std::optional<json::Value>()});
}

// Compares text with the lower-case form that `to_string` gives, so a record id queued in upper
// case does not match.
bool Queue::contains_record(const base::Uuid& id) const { return record_ids_.contains(id.to_string()); }

// Pops one by one so that a deletion is recorded for each operation that has a key.
void Queue::clear() {
  while (!items_.empty()) pop();
}

// Elements without a string `record_id` are kept in the queue but cannot be found by record.
// `push` is bypassed, so the counter stays at 0 and no change is recorded.
std::optional<Queue> Queue::from_json(const json::Value& value) {
  if (!value.is_array()) return std::nullopt;
  Queue queue;
  for (const auto& element : value) {
    if (auto record_id = string_member(element, "record_id")) queue.record_ids_.insert(*record_id);
    queue.items_.push_back(element);
  }
  return queue;
}

json::Value Queue::to_json() const {
  json::Value out = json::Value::array();
  for (const auto& operation : items_) out.push_back(operation);
  return out;
}

std::vector<Change> queue_changes(const Queue& queue) {
  std::vector<std::pair<std::uint64_t, Change>> ordered;
  ordered.reserve(queue.changed_.size());
  for (const auto& [key, entry] : queue.changed_) ordered.push_back({entry.first, Change{key, entry.second}});
  // The map is sorted by operation id, so the order has to come from the counters. Pushing c and
  // a, popping, then pushing b leaves a with 2, c with 3 as a deletion and b with 4, which gives
  // a, c, b.
  std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Change> out;
  out.reserve(ordered.size());
  for (auto& [counter, change] : ordered) out.push_back(std::move(change));
  return out;
}

}  // namespace account_sync::history_disk
