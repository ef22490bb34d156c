// The commit transaction: one batch read of everything the operation depends on, planning, and one
// atomic commit whose writes carry a precondition on every document read.
#include <map>
#include <set>

#include "apps/api/account_sync/firestore/firestore.h"

namespace account_sync::firestore {

using sync::RemoteError;

namespace {

// Counts the first try as well, so a commit is retried three times at most.
constexpr int kAttempts = 4;

// What one batch read returned. A name that is in neither state, found or missing, was not
// answered, and transact() refuses to go on in that case.
struct Read {
  // name -> update time, for documents found; missing names map to nothing.
  std::map<std::string, std::optional<std::string>> seen;
  std::map<std::string, json::Value> found_fields;
};

// Ties a write to the state that was read: the same update time for a document that was found,
// still absent for one that was missing. The name must be in seen, since at() throws otherwise.
json::Value precondition(const Read& read, const std::string& name) {
  const auto& time = read.seen.at(name);
  if (time) return json::Value{{"updateTime", *time}};
  return json::Value{{"exists", false}};
}

}  // namespace

// Makes a single attempt and leaves retrying to commit(). Each attempt reads everything again, so
// a plan is never reused after a conflict.
Called<wire::Decision> Firestore::transact(const wire::Operation& op) const {
  // The read set, in order: account, receipt, record, then the links the content depends on.
  std::vector<std::string> names = {names_.account(), names_.child("receipts", op.operation_id),
                                    names_.child("records", op.record_id)};
  std::vector<std::pair<plan::LinkKey, std::string>> link_names;
  for (auto& key : link_keys(op)) {
    // The name has to be built before the key is moved into link_names.
    std::string name = names_.child(key.first, key.second);
    names.push_back(name);
    link_names.push_back({std::move(key), std::move(name)});
  }

  json::Value documents = json::Value::array();
  for (const auto& n : names) documents.push_back(n);
  // The answers need not come in the order of the request, so they are matched by document name
  // below.
  auto answer = call("POST", names_.root() + ":batchGet", json::Value{{"documents", std::move(documents)}});
  if (!answer.has_value()) return std::unexpected(answer.error());

  Read read;
  // An answer that is not an array leaves seen empty and is caught by the completeness check after
  // the loop.
  if (answer->is_array()) {
    for (const auto& element : *answer) {
      if (const json::Value* found = json::find(element, "found")) {
        const json::Value* name = json::find(*found, "name");
        const json::Value* time = json::find(*found, "updateTime");
        // Without an update time there is no precondition to commit under, so such a document
        // fails the attempt.
        if (name == nullptr || !name->is_string() || time == nullptr || !time->is_string())
          return std::unexpected(CallError::of(RemoteError::invalid_response));
        read.seen[name->get<std::string>()] = time->get<std::string>();
        read.found_fields[name->get<std::string>()] = fields(*found);
      } else if (const json::Value* missing = json::find(element, "missing");
                 missing != nullptr && missing->is_string()) {
        read.seen[missing->get<std::string>()] = std::nullopt;
      }
    }
  }
  // A name without an answer must not be taken for a missing document: the plan would rest on a
  // guess, and precondition() would have no entry to use.
  for (const auto& n : names)
    if (!read.seen.contains(n)) return std::unexpected(CallError::of(RemoteError::invalid_response));

  auto found = [&](const std::string& name) -> const json::Value* {
    auto it = read.found_fields.find(name);
    return it == read.found_fields.end() ? nullptr : &it->second;
  };
  std::optional<wire::Account> account;
  std::optional<plan::Receipt> receipt;
  std::optional<plan::Stored> record;
  // Absent and unreadable are different here. A missing document leaves the optional empty for the
  // planner to judge, while one that cannot be decoded ends the attempt.
  if (const json::Value* f = found(names[0])) {
    account = decode_account(*f);
    if (!account) return std::unexpected(CallError::of(RemoteError::invalid_response));
  }
  if (const json::Value* f = found(names[1])) {
    receipt = decode_receipt(*f);
    if (!receipt) return std::unexpected(CallError::of(RemoteError::invalid_response));
  }
  if (const json::Value* f = found(names[2])) {
    record = decode_stored(*f);
    if (!record) return std::unexpected(CallError::of(RemoteError::invalid_response));
  }
  plan::Links links;
  for (const auto& [key, name] : link_names)
    if (const json::Value* f = found(name)) links[key] = *f;

  auto planned = plan::plan_with_links(names_.uid, op, account, receipt, record, links);
  // The planner reached an answer that needs no write, such as a replay or a stale base revision,
  // so no commit is sent.
  if (auto* decision = std::get_if<wire::Decision>(&planned)) return std::move(*decision);
  const plan::Plan& plan = std::get<plan::Plan>(planned);

  json::Value writes = json::Value::array();
  std::set<std::string> updated;
  auto update = [&](const std::string& name, const json::Value& object) {
    json::Value write = {{"update", {{"name", name}, {"fields", *encode_fields(object)}}}};
    // A document outside the read set (the family of a new original) carries no precondition.
    if (read.seen.contains(name)) write["currentDocument"] = precondition(read, name);
    writes.push_back(std::move(write));
    updated.insert(name);
  };
  update(names[2], stored_fields(plan.stored));
  // The receipt is written in the same commit as the record. If the reply is lost, sending the
  // operation again finds the receipt and answers with this revision.
  update(names[1], json::Value{{"operation", plan.operation}, {"revision", plan.revision}});
  for (const auto& [key, object] : plan.links) update(names_.child(key.first, key.second), object);
  // std::map iterates names in ascending byte order.
  for (const auto& [name, time] : read.seen) {
    (void)time;
    // Documents that were read but not changed still have to be guarded. For a dictionary entry
    // the record and receipt are updated and the account is verified, so a consent change in
    // between makes the commit fail.
    if (!updated.contains(name))
      writes.push_back(json::Value{{"verify", name}, {"currentDocument", precondition(read, name)}});
  }
  auto committed = call("POST", names_.root() + ":commit", json::Value{{"writes", std::move(writes)}});
  if (!committed.has_value()) return std::unexpected(committed.error());
  return wire::Decision{plan.decision};
}

sync::RemoteResult<wire::Decision> Firestore::commit(const wire::Operation& op) {
  // Checked before any request is sent, so an operation of another user causes no traffic.
  if (op.uid != names_.uid) return wire::Decision{wire::Rejected{wire::Refusal::WrongUser}};
  for (int attempt = 1;; ++attempt) {
    auto decided = transact(op);
    if (!decided.has_value()) {
      const auto kind = decided.error().kind;
      // Both kinds mean that something changed since the read, so a new attempt may succeed. After
      // the fourth the caller gets busy; other errors are returned at once.
      if (kind == CallError::Kind::Aborted || kind == CallError::Kind::PreconditionFailed) {
        if (attempt == kAttempts) return std::unexpected(RemoteError::busy);
        continue;
      }
      return std::unexpected(decided.error().converted());
    }
    // Runs after the deletion is already committed. A replay is also answered as committed and
    // comes through here again, so repeating the operation finishes a clean-up that failed
    // halfway.
    if (std::holds_alternative<wire::Committed>(*decided) && op.category == wire::Category::transcripts &&
        op.deletes()) {
      auto erased = erase_family(op.record_id);
      if (!erased.has_value()) return std::unexpected(erased.error());
    }
    return std::move(*decided);
  }
}

// Deletes the members of a family one commit at a time. It may stop partway with an error, and it
// can be run again because members already deleted are skipped.
sync::RemoteResult<void> Firestore::erase_family(const base::Uuid& record_id) const {
  auto family = call("GET", names_.child("families", record_id));
  if (!family.has_value()) {
    if (family.error().kind == CallError::Kind::NotFound) return {};
    return std::unexpected(family.error().converted());
  }
  const json::Value decoded = fields(*family);
  const json::Value* deleted = json::find(decoded, "deleted");
  // Members are touched only once the family itself is marked deleted.
  if (deleted == nullptr || *deleted != json::Value(true)) return {};
  const json::Value* members = json::find(decoded, "member_ids");
  // The size is checked before the first member is read, so an oversized list changes nothing.
  if (members == nullptr || !members->is_array() || members->size() > plan::kMaxFamilyMembers)
    return std::unexpected(RemoteError::invalid_response);
  for (const auto& member : *members) {
    auto member_id = member.is_string() ? base::Uuid::parse(member.get_ref<const std::string&>()) : std::nullopt;
    if (!member_id) return std::unexpected(RemoteError::invalid_response);
    const std::string name = names_.child("records", *member_id);
    auto document = call("GET", name);
    if (!document.has_value()) {
      if (document.error().kind == CallError::Kind::NotFound) continue;
      return std::unexpected(document.error().converted());
    }
    auto stored = decode_stored(fields(*document));
    if (!stored) return std::unexpected(RemoteError::invalid_response);
    // Skipping here keeps a repeated run from raising the revision again.
    if (stored->record.deleted()) continue;
    // Dropping the content and raising the revision is what makes the record a deletion; the
    // stored operation id stays as it was.
    stored->record.content.reset();
    stored->record.revision += 1;
    const json::Value* time = json::find(*document, "updateTime");
    // The update applies only to the version just read. If the member changed since, the commit
    // fails and the error is returned without a retry here.
    json::Value write = {
        {"update", {{"name", name}, {"fields", *encode_fields(stored_fields(*stored))}}},
        {"currentDocument", {{"updateTime", time != nullptr && time->is_string() ? *time : json::Value("")}}}};
    auto done = commit_writes(json::Value::array({std::move(write)}));
    if (!done.has_value()) return std::unexpected(done.error().converted());
  }
  return {};
}

}  // namespace account_sync::firestore
