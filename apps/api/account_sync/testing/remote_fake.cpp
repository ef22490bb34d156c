/*
 * Keeps the account's documents in one map ordered by full name and serves each remote call from
 * it through the Firestore codec, so tests meet the same decoding errors as with real documents. A
 * call takes a queued failure first, then locks the mutex for the rest of its work; a commit
 * checks the user before both. The lookup helpers take no lock and count on their caller holding
 * it. A commit gathers the current documents, lets the shared planner decide, and stores what the
 * plan holds.
 */
#include "apps/api/account_sync/testing/remote_fake.h"

namespace account_sync::testing {

using sync::RemoteError;

RemoteFake::RemoteFake(std::string uid, std::string project_id) : names_{std::move(project_id), std::move(uid)} {}

// Failures queue up in order and are used up one per call, whichever operation comes next.
void RemoteFake::fail_next(RemoteError error) {
  std::lock_guard lock(mutex_);
  failures_.push_back(error);
}

// Locks by itself, and the mutex is not recursive, so callers must run this before taking their
// own lock; the other way round would deadlock.
std::optional<RemoteError> RemoteFake::injected() {
  std::lock_guard lock(mutex_);
  if (failures_.empty()) return std::nullopt;
  auto e = failures_.front();
  failures_.pop_front();
  return e;
}

// Hands out a copy made under the lock, so a later write cannot change what the test holds.
std::optional<json::Value> RemoteFake::document(const std::string& name) const {
  std::lock_guard lock(mutex_);
  const json::Value* d = find(name);
  return d != nullptr ? std::optional<json::Value>(*d) : std::nullopt;
}

void RemoteFake::put(const std::string& name, json::Value fields) {
  std::lock_guard lock(mutex_);
  documents_[name] = std::move(fields);
}

std::size_t RemoteFake::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

// The pointer leads into the map and is good only while the caller holds the lock. Inserting other
// documents does not move it, but writing the same name changes what it shows.
const json::Value* RemoteFake::find(const std::string& name) const {
  auto it = documents_.find(name);
  return it == documents_.end() ? nullptr : &it->second;
}

// Empty both for a missing and for an undecodable document, so callers that must tell these apart
// ask `find` first.
std::optional<wire::Account> RemoteFake::read_account() const {
  const json::Value* d = find(names_.account());
  return d != nullptr ? firestore::decode_account(*d) : std::nullopt;
}

sync::RemoteResult<std::optional<wire::Account>> RemoteFake::account() {
  if (auto e = injected()) return std::unexpected(*e);
  std::lock_guard lock(mutex_);
  // A missing account is a successful answer with an empty value, not an error.
  if (find(names_.account()) == nullptr) return std::nullopt;
  auto a = read_account();
  if (!a) return std::unexpected(RemoteError::invalid_response);
  return a;
}

sync::RemoteResult<wire::Account> RemoteFake::create_account() {
  if (auto e = injected()) return std::unexpected(*e);
  std::lock_guard lock(mutex_);
  // The service answers a creation over an existing document 409, which reads as busy.
  if (find(names_.account()) != nullptr) return std::unexpected(RemoteError::busy);
  documents_[names_.account()] = json::Value{{"schema_version", std::uint64_t{1}},
                                             {"account_epoch", std::uint64_t{1}},
                                             {"account_state", "active"},
                                             {"consent", wire::Consent::initial(names_.uid).encode()}};
  ++writes_;
  // Decodes what was just stored instead of building the account by hand, so the caller gets
  // exactly what a later read would give.
  return *read_account();
}

sync::RemoteResult<std::optional<wire::Account>> RemoteFake::set_consent(const wire::Consent& next) {
  if (auto e = injected()) return std::unexpected(*e);
  std::lock_guard lock(mutex_);
  if (find(names_.account()) == nullptr) return std::unexpected(RemoteError::permission_denied);
  auto current = read_account();
  if (!current) return std::unexpected(RemoteError::invalid_response);
  // Only the direct successor of the stored revision is taken: with 3 stored, 4 is written, while
  // 3 or 5 gives an empty value and changes nothing.
  if (next.revision != current->consent.revision + 1) return std::nullopt;
  // Replaces the consent alone; the epoch, state and other fields of the account document stay as
  // they are.
  documents_[names_.account()]["consent"] = next.encode();
  ++writes_;
  return read_account();
}

sync::RemoteResult<std::vector<wire::Record>> RemoteFake::records() {
  if (auto e = injected()) return std::unexpected(*e);
  std::lock_guard lock(mutex_);
  const std::string prefix = names_.account() + "/records/";
  std::vector<wire::Record> out;
  for (const auto& [name, fields] : documents_) {
    if (!name.starts_with(prefix)) continue;
    const json::Value* category = json::find(fields, "category");
    // Transcripts are left to `history_page`. A document without a category is skipped, while one
    // of another category that does not decode fails the whole call.
    if (category == nullptr || *category == json::Value("transcripts")) continue;
    auto stored = firestore::decode_stored(fields);
    if (!stored) return std::unexpected(RemoteError::invalid_response);
    out.push_back(std::move(stored->record));
  }
  return out;
}

sync::RemoteResult<sync::HistoryPage> RemoteFake::history_page(const std::optional<base::Uuid>& after) {
  if (auto e = injected()) return std::unexpected(*e);
  std::lock_guard lock(mutex_);
  const std::string prefix = names_.account() + "/records/";
  sync::HistoryPage page;
  // Starts strictly after the cursor's name, whether or not that record still exists.
  auto it = after ? documents_.upper_bound(names_.child("records", *after)) : documents_.begin();
  for (; it != documents_.end() && page.records.size() < 5; ++it) {
    if (!it->first.starts_with(prefix)) continue;
    const json::Value* category = json::find(it->second, "category");
    if (category == nullptr || *category != json::Value("transcripts")) continue;
    auto stored = firestore::decode_stored(it->second);
    if (!stored) return std::unexpected(RemoteError::invalid_response);
    wire::Record record = std::move(stored->record);
    // A derived transcript is shown only if the family document of its original exists. When that
    // family is marked deleted, the content is dropped from the returned copy; the stored document
    // is not touched.
    const auto* t = record.content ? std::get_if<history_wire::Transcript>(&record.content->value) : nullptr;
    if (t != nullptr && t->derived() != nullptr) {
      const json::Value* family = find(names_.child("families", t->derived()->original_record_id));
      if (family == nullptr) return std::unexpected(RemoteError::permission_denied);
      const json::Value* deleted = json::find(*family, "deleted");
      if (deleted != nullptr && *deleted == json::Value(true)) record.content.reset();
    }
    page.records.push_back(std::move(record));
  }
  // A full page always carries a cursor, even if nothing follows. With exactly 5 transcripts the
  // first page points past the fifth, and the second comes back empty without a cursor.
  if (page.records.size() == 5) page.next = page.records.back().id;
  return page;
}

sync::RemoteResult<wire::Decision> RemoteFake::commit(const wire::Operation& op) {
  // Comes before the injected failure, so an operation of another user leaves the queue as it was.
  if (op.uid != names_.uid) return wire::Decision{wire::Rejected{wire::Refusal::WrongUser}};
  if (auto e = injected()) return std::unexpected(*e);
  std::lock_guard lock(mutex_);
  std::optional<wire::Account> account;
  std::optional<plan::Receipt> receipt;
  std::optional<plan::Stored> record;
  // The assignment inside the condition separates two cases: an absent document leaves the
  // optional empty for the planner, one that exists but does not decode ends the call. The receipt
  // and the record are read the same way.
  if (find(names_.account()) != nullptr && !(account = read_account()))
    return std::unexpected(RemoteError::invalid_response);
  if (const json::Value* r = find(names_.child("receipts", op.operation_id));
      r != nullptr && !(receipt = firestore::decode_receipt(*r)))
    return std::unexpected(RemoteError::invalid_response);
  if (const json::Value* r = find(names_.child("records", op.record_id));
      r != nullptr && !(record = firestore::decode_stored(*r)))
    return std::unexpected(RemoteError::invalid_response);
  // Holds only the link documents that exist; a key missing here tells the planner that there is
  // no such document.
  plan::Links links;
  for (const auto& key : firestore::link_keys(op))
    if (const json::Value* d = find(names_.child(key.first, key.second))) links[key] = *d;
  auto planned = plan::plan_with_links(names_.uid, op, account, receipt, record, links);
  // A decision without a plan means there is nothing to store, so the write count stays put.
  if (auto* decision = std::get_if<wire::Decision>(&planned)) return std::move(*decision);
  const plan::Plan& plan = std::get<plan::Plan>(planned);
  documents_[names_.child("records", op.record_id)] = firestore::stored_fields(plan.stored);
  // Stored under the operation's id, where a repeat of the same operation finds it and passes it
  // to the planner.
  documents_[names_.child("receipts", op.operation_id)] =
      json::Value{{"operation", plan.operation}, {"revision", plan.revision}};
  for (const auto& [key, object] : plan.links) documents_[names_.child(key.first, key.second)] = object;
  ++writes_;
  // The family clean-up after a transcript deletion, as the Firestore remote does it.
  if (op.category == wire::Category::transcripts && op.deletes()) {
    // Read after the plan's links are stored, so a deletion mark set by this very commit is seen.
    const json::Value* family = find(names_.child("families", op.record_id));
    const json::Value* deleted = family != nullptr ? json::find(*family, "deleted") : nullptr;
    const json::Value* members = family != nullptr ? json::find(*family, "member_ids") : nullptr;
    if (deleted != nullptr && *deleted == json::Value(true)) {
      if (members == nullptr || !members->is_array() || members->size() > plan::kMaxFamilyMembers)
        return std::unexpected(RemoteError::invalid_response);
      for (const auto& member : *members) {
        auto id = member.is_string() ? base::Uuid::parse(member.get_ref<const std::string&>()) : std::nullopt;
        if (!id) return std::unexpected(RemoteError::invalid_response);
        const std::string name = names_.child("records", *id);
        const json::Value* doc = find(name);
        if (doc == nullptr) continue;
        auto stored = firestore::decode_stored(*doc);
        if (!stored) return std::unexpected(RemoteError::invalid_response);
        // Members already deleted keep their revision, so a second pass changes nothing.
        if (stored->record.deleted()) continue;
        stored->record.content.reset();
        stored->record.revision += 1;
        // The name is already in the map, so the value is replaced in place and the family
        // pointers stay good. Each member adds a write of its own: a deletion that clears two live
        // members counts 3.
        documents_[name] = firestore::stored_fields(*stored);
        ++writes_;
      }
    }
  }
  return wire::Decision{plan.decision};
}

}  // namespace account_sync::testing
