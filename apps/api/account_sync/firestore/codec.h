// The Firestore document codec: resource names of the account's documents, the two-way conversion
// between plain JSON values and Firestore typed values, and the decoders of the account, record and
// receipt documents. Pure data conversion, no requests; any thread. Decoders give nothing for a
// document they cannot read, and the callers answer invalid_response.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/api/account_sync/json/strict.h"
#include "apps/api/account_sync/plan/plan.h"
#include "apps/api/account_sync/wire/account.h"
#include "base/uuid.h"

namespace account_sync::firestore {

// The account's document names: "projects/P/databases/(default)/documents", then "/users/UID",
// then "/COLLECTION/ID" for a document below it.
struct Names {
  std::string project_id;
  std::string uid;

  std::string root() const;
  std::string account() const;
  std::string child(std::string_view collection, const base::Uuid& id) const;
};

// A user id usable in a document name: 1 to 128 bytes, no "/", not "." or "..", not both
// beginning and ending with "__".
std::optional<std::string> checked_uid(std::string_view uid);

json::Value encode_value(const json::Value& plain);
// Never fails: what it does not recognise becomes null.
json::Value decode_value(const json::Value& typed);

// A document's "fields" decoded member by member; empty when absent or not an object.
json::Value fields(const json::Value& document);
// The "fields" of a document write for this object; nothing for any other value.
std::optional<json::Value> encode_fields(const json::Value& object);

json::Value stored_fields(const plan::Stored& stored);
std::optional<plan::Stored> decode_stored(json::Value fields);
std::optional<wire::Account> decode_account(const json::Value& fields);
std::optional<plan::Receipt> decode_receipt(const json::Value& fields);

// The link documents an operation's commit depends on, in reading order: the family of a deleted
// transcript; the family and the parent record of a derived transcript; the attempt of an
// original; none for anything else.
std::vector<plan::LinkKey> link_keys(const wire::Operation& operation);

}  // namespace account_sync::firestore
