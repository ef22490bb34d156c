// Commit planning: given one outbox operation and every document it depends on, as read from the
// account's cloud documents, decides whether the operation may be committed and exactly which
// documents the commit writes. Every synchronisation rule is enforced here, before anything is
// written: who may write, under which epoch and consent generation, on which revision, that a
// record keeps its category, origin and entry kind, that deleted records stay deleted, and how
// transcripts join their families. No input or output, no side effects; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "apps/api/account_sync/json/strict.h"
#include "apps/api/account_sync/wire/account.h"
#include "apps/api/account_sync/wire/operation.h"
#include "base/uuid.h"

namespace account_sync::plan {

// A family may list at most this many derived transcripts.
inline constexpr std::size_t kMaxFamilyMembers = 200;

// A record as stored in the cloud: the record, the operation that last wrote it and the consent
// generation of its category in force then.
struct Stored {
  wire::Record record;
  base::Uuid operation_id;
  std::uint64_t consent_generation = 0;
  friend bool operator==(const Stored&, const Stored&) = default;
};

// A committed operation's receipt: the operation as stored (plain JSON) and the revision it made.
struct Receipt {
  json::Value operation;
  std::uint64_t revision = 0;
};

// Link documents by (collection, id): "attempts", "families" or "records". A std::map, so iteration
// is in ascending collection name, then id.
using LinkKey = std::pair<std::string, base::Uuid>;
using Links = std::map<LinkKey, json::Value>;

struct Plan {
  wire::Committed decision;  // the operation's record at the new revision
  json::Value operation;     // the operation's wire form, for the receipt
  std::uint64_t revision = 0;
  Stored stored;  // the record document to write
  Links links;    // link documents to write
};

// `links` holds the link documents that exist, as decoded plain objects.
std::variant<Plan, wire::Decision> plan_with_links(std::string_view uid, const wire::Operation& operation,
                                                   const std::optional<wire::Account>& account,
                                                   const std::optional<Receipt>& receipt,
                                                   const std::optional<Stored>& record, const Links& links);

}  // namespace account_sync::plan
