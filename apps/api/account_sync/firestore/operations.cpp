// Creating the account, replacing its consent, and the two queries.
#include "apps/api/account_sync/firestore/firestore.h"

namespace account_sync::firestore {

using sync::RemoteError;

namespace {

// This is both the query limit and the end test in records(): a page holding fewer documents than
// this is taken as the last one.
constexpr std::uint64_t kRecordsPage = 500;
constexpr std::uint64_t kHistoryPage = 5;

}  // namespace

// The writes travel in one commit request, which Firestore applies as a whole or not at all.
Called<json::Value> Firestore::commit_writes(json::Value writes) const {
  return call("POST", names_.root() + ":commit", json::Value{{"writes", std::move(writes)}});
}

// Ordering by __name__ is what makes the cursor work: it is the full name of the last document
// seen, and "before" false starts the results strictly after it, so no document comes twice.
Called<json::Value> Firestore::query(std::string_view op, json::Value value, std::uint64_t limit,
                                     const std::optional<std::string>& cursor) const {
  json::Value q = {
      {"from", json::Value::array({json::Value{{"collectionId", "records"}}})},
      {"where", {{"fieldFilter", {{"field", {{"fieldPath", "category"}}}, {"op", op}, {"value", std::move(value)}}}}},
      {"orderBy",
       json::Value::array({json::Value{{"field", {{"fieldPath", "__name__"}}}, {"direction", "ASCENDING"}}})},
      {"limit", limit},
  };
  if (cursor)
    q["startAt"] =
        json::Value{{"values", json::Value::array({json::Value{{"referenceValue", *cursor}}})}, {"before", false}};
  return call("POST", names_.account() + ":runQuery", json::Value{{"structuredQuery", std::move(q)}});
}

sync::RemoteResult<wire::Account> Firestore::create_account() {
  const wire::Consent consent = wire::Consent::initial(names_.uid);
  const json::Value document = {{"schema_version", std::uint64_t{1}},
                                {"account_epoch", std::uint64_t{1}},
                                {"account_state", "active"},
                                {"consent", consent.encode()}};
  // The exists precondition keeps a second creation from overwriting an account and its consent.
  json::Value write = {{"update", {{"name", names_.account()}, {"fields", *encode_fields(document)}}},
                       {"currentDocument", {{"exists", false}}}};
  auto done = commit_writes(json::Value::array({std::move(write)}));
  // A failed precondition means the account is already there, so the call goes on to read it and
  // answers as if it had created it. Any other failure is returned.
  if (!done.has_value() && done.error().kind != CallError::Kind::PreconditionFailed)
    return std::unexpected(done.error().converted());
  auto stored = account();
  if (!stored.has_value()) return std::unexpected(stored.error());
  if (!*stored) return std::unexpected(RemoteError::invalid_response);
  return std::move(**stored);
}

sync::RemoteResult<std::optional<wire::Account>> Firestore::set_consent(const wire::Consent& next) {
  auto read = read_account();
  if (!read.has_value()) return std::unexpected(read.error());
  if (!*read) return std::unexpected(RemoteError::permission_denied);
  const auto& [current, update_time] = **read;
  // Only the direct successor is accepted: with revision 4 stored, 5 is written, while 4 and 6
  // answer nullopt without a write. An empty update time also stops here, as the write below
  // depends on it.
  if (next.revision != current.consent.revision + 1 || update_time.empty()) return std::nullopt;
  // The mask limits the update to the consent field; without it the commit would replace the whole
  // document and drop the epoch, state and schema version.
  json::Value write = {
      {"update", {{"name", names_.account()}, {"fields", *encode_fields(json::Value{{"consent", next.encode()}})}}},
      {"updateMask", {{"fieldPaths", json::Value::array({"consent"})}}},
      {"currentDocument", {{"updateTime", update_time}}}};
  auto done = commit_writes(json::Value::array({std::move(write)}));
  if (!done.has_value()) {
    // Someone changed the account after the read above. That is the same answer as a wrong
    // revision, not an error, so the caller can read again and decide.
    if (done.error().kind == CallError::Kind::PreconditionFailed) return std::nullopt;
    return std::unexpected(done.error().converted());
  }
  return account();
}

sync::RemoteResult<std::vector<wire::Record>> Firestore::records() {
  const json::Value categories = {{"arrayValue",
                                   {{"values", json::Value::array({json::Value{{"stringValue", "settings"}},
                                                                   json::Value{{"stringValue", "dictionary"}}})}}}};
  std::vector<wire::Record> out;
  std::optional<std::string> cursor;
  while (true) {
    auto answer = query("IN", categories, kRecordsPage, cursor);
    if (!answer.has_value()) return std::unexpected(answer.error().converted());
    // A malformed success must not end the read with only some of the records: a join would trust them.
    if (!answer->is_array()) return std::unexpected(RemoteError::invalid_response);
    // Counts what the service returned, not what is kept. With 499 kept records and one skipped
    // transcript the page was still full, and another query is needed.
    std::uint64_t documents = 0;
    for (const auto& element : *answer) {
      const json::Value* document = json::find(element, "document");
      if (document == nullptr) continue;
      ++documents;
      const json::Value* name = json::find(*document, "name");
      // The cursor moves before the category check, so a page that ends in a skipped transcript
      // still advances past it.
      if (name != nullptr && name->is_string()) cursor = name->get<std::string>();
      json::Value decoded = fields(*document);
      const json::Value* category = json::find(decoded, "category");
      if (category != nullptr && *category == json::Value("transcripts")) continue;
      auto stored = decode_stored(std::move(decoded));
      if (!stored) return std::unexpected(RemoteError::invalid_response);
      out.push_back(std::move(stored->record));
    }
    // Exactly 500 documents cannot prove the end, so one more query runs and may come back empty.
    if (documents < kRecordsPage) return out;
  }
}

sync::RemoteResult<sync::HistoryPage> Firestore::history_page(const std::optional<base::Uuid>& after) {
  std::optional<std::string> cursor;
  if (after) cursor = names_.child("records", *after);
  auto answer = query("EQUAL", json::Value{{"stringValue", "transcripts"}}, kHistoryPage, cursor);
  if (!answer.has_value()) return std::unexpected(answer.error().converted());
  if (!answer->is_array()) return std::unexpected(RemoteError::invalid_response);
  sync::HistoryPage page;
  for (const auto& element : *answer) {
    const json::Value* document = json::find(element, "document");
    if (document == nullptr) continue;
    auto stored = decode_stored(fields(*document));
    if (!stored) return std::unexpected(RemoteError::invalid_response);
    wire::Record record = std::move(stored->record);
    const history_wire::Transcript* transcript =
        record.content ? std::get_if<history_wire::Transcript>(&record.content->value) : nullptr;
    // A derived transcript whose family is marked deleted is handed out without content, even if
    // its own record has not been erased yet. Its revision stays as stored.
    if (transcript != nullptr && transcript->derived() != nullptr) {
      // One extra read per derived transcript. A failure here, a missing family included, fails
      // the whole page.
      auto family = call("GET", names_.child("families", transcript->derived()->original_record_id));
      if (!family.has_value()) return std::unexpected(family.error().converted());
      const json::Value decoded = fields(*family);
      const json::Value* deleted = json::find(decoded, "deleted");
      if (deleted != nullptr && *deleted == json::Value(true)) record.content.reset();
    }
    page.records.push_back(std::move(record));
  }
  // A full page sets next to its last id even when nothing follows; the caller then gets an empty
  // page with no next.
  if (page.records.size() == kHistoryPage) page.next = page.records.back().id;
  return page;
}

}  // namespace account_sync::firestore
