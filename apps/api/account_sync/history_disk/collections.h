// The collections inside the history documents. Each remembers which of its entries changed since
// the last save, so a save writes only those (a key once, however often it changed). Every change
// goes through the operations here; an item changed in place is not saved. Not thread-safe: a
// collection belongs to the document that holds it, and that document to one lease at a time.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "apps/api/account_sync/json/strict.h"
#include "base/uuid.h"

namespace account_sync::history_disk {

// One change of a stored collection: the entry's key, and its new value (nothing for a deletion).
using Change = std::pair<std::string, std::optional<json::Value>>;

// Transcript records keyed by record id. A row belongs to the family named by its
// `content.data.original_record_id` when that is a UUID string.
class Rows {
 public:
  void insert(const base::Uuid& id, json::Value value);
  void remove(const base::Uuid& id);
  void clear();
  void retain(const std::function<bool(const base::Uuid&, const json::Value&)>& keep);
  // The family's row ids, ascending; answered from the index, not by scanning the rows.
  std::vector<base::Uuid> family(const base::Uuid& family_id) const;
  std::vector<Change> changes() const;
  void clean() { changed_.clear(); }

  const std::map<base::Uuid, json::Value>& items() const { return items_; }
  const json::Value* find(const base::Uuid& id) const;
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }

  // From an object keyed by UUID text; nothing for anything else.
  [[nodiscard]] static std::optional<Rows> from_json(const json::Value& value);
  json::Value to_json() const;

 private:
  std::map<base::Uuid, json::Value> items_;
  std::set<base::Uuid> changed_;
  std::map<base::Uuid, std::set<base::Uuid>> families_;
};

// The kept copies are a bare Rows; their change record is forgotten here.
inline void clean_rows(Rows& rows) { rows.clean(); }

// A set of UUIDs.
class Ids {
 public:
  void insert(const base::Uuid& id);
  void clear();
  void replace(const std::set<base::Uuid>& ids);
  void retain(const std::function<bool(const base::Uuid&)>& keep);
  std::vector<Change> changes() const;
  void clean() { changed_.clear(); }

  const std::set<base::Uuid>& items() const { return items_; }
  bool contains(const base::Uuid& id) const { return items_.contains(id); }
  std::size_t size() const { return items_.size(); }

  // From an array of UUID strings (repeats collapse); nothing for anything else.
  [[nodiscard]] static std::optional<Ids> from_json(const json::Value& value);
  json::Value to_json() const;

 private:
  std::set<base::Uuid> items_;
  std::set<base::Uuid> changed_;
};

// The outbox: operations first in first out, each an object with string members `operation_id`
// (its storage key) and `record_id`. The counter orders the recorded pushes and pops, so the
// stored order follows the queue's order across saves.
class Queue {
 public:
  // An operation without string `operation_id` and `record_id` is not queued (callers never pass
  // one; false tells them so).
  bool push(json::Value operation);
  void pop();
  bool contains_record(const base::Uuid& id) const;
  void clear();
  void clean() { changed_.clear(); }

  const std::deque<json::Value>& items() const { return items_; }
  const json::Value* front() const { return items_.empty() ? nullptr : &items_.front(); }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  std::uint64_t counter() const { return counter_; }

  // From an array of any values, in order; nothing for anything else.
  [[nodiscard]] static std::optional<Queue> from_json(const json::Value& value);
  json::Value to_json() const;

 private:
  friend std::vector<Change> queue_changes(const Queue& queue);

  std::deque<json::Value> items_;
  std::map<std::string, std::pair<std::uint64_t, std::optional<json::Value>>> changed_;
  std::multiset<std::string> record_ids_;
  std::uint64_t counter_ = 0;
};

// The queue's changes in push and pop order.
std::vector<Change> queue_changes(const Queue& queue);

}  // namespace account_sync::history_disk
