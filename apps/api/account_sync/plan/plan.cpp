/*
 * Turns one operation and the documents it depends on into either a Plan of writes or a Decision.
 * The checks run in a fixed order and the first failure returns, so the order decides which
 * refusal is reported: user, account, epoch and consent, then the receipt, the stored record, the
 * revision and finally the transcript links. Helpers read raw JSON documents through null-tolerant
 * lookups, and the link writes gather in a separate map that reaches the plan once nothing can
 * refuse any more.
 */
#include "apps/api/account_sync/plan/plan.h"

namespace account_sync::plan {

namespace {

using wire::Category;
using wire::Refusal;

wire::Decision rejected(Refusal refusal) { return wire::Rejected{refusal}; }

// The category's (generation, enabled) as planning reads it: the transcripts section leniently.
wire::Toggle toggle_of(const wire::Consent& consent, Category category) {
  // The other categories have a typed toggle; only the transcripts section is raw JSON and needs
  // reading field by field.
  if (category != Category::transcripts) return consent.toggle(category);
  wire::Toggle t;
  const json::Value* enabled = json::find(consent.transcripts, "enabled");
  // Only the JSON value true enables: a missing field or the string "yes" counts as off.
  t.enabled = enabled != nullptr && *enabled == json::Value(true);
  const json::Value* generation = json::find(consent.transcripts, "generation");
  // A missing or unreadable generation counts as 1, so an operation carrying generation 1 still
  // matches.
  t.generation = generation != nullptr ? json::unsigned_value(*generation).value_or(1) : 1;
  return t;
}

// Gives nothing when the history, the id or its string type is missing, which later compares equal
// to an operation that carries no enrolment.
std::optional<std::string> enrollment_of(const wire::Consent& consent) {
  const json::Value* history = json::find(consent.transcripts, "history");
  if (history == nullptr) return std::nullopt;
  const json::Value* id = json::find(*history, "enrollment_id");
  if (id == nullptr || !id->is_string()) return std::nullopt;
  return id->get<std::string>();
}

// The pointer refers into the map and is null when the document does not exist.
const json::Value* link(const Links& links, std::string_view collection, const base::Uuid& id) {
  auto it = links.find(LinkKey{std::string(collection), id});
  return it == links.end() ? nullptr : &it->second;
}

// Step 12: the link documents a transcripts operation writes, or the refusal.
std::optional<Refusal> transcript_links(const wire::Operation& op, bool record_exists, const Links& read,
                                        Links& write) {
  // A transcript is written once; after that the only operation it accepts is a deletion.
  if (record_exists && !op.deletes()) return Refusal::Immutable;
  if (op.deletes()) {
    // Families are keyed by the original's id, so deleting a derived transcript normally finds
    // none here and leaves its family as it is. The member list is carried over and any other
    // field of the document is dropped.
    if (const json::Value* family = link(read, "families", op.record_id)) {
      const json::Value* members = json::find(*family, "member_ids");
      write[{"families", op.record_id}] =
          json::Value{{"member_ids", members != nullptr ? *members : json::Value(nullptr)}, {"deleted", true}};
    }
    return std::nullopt;
  }
  const auto* transcript = std::get_if<history_wire::Transcript>(&op.content->value);
  if (transcript == nullptr) return Refusal::Invalid;
  if (const auto* original = transcript->original()) {
    // An attempt yields at most one original, so a second record naming the same attempt is
    // refused.
    if (link(read, "attempts", original->attempt_id) != nullptr) return Refusal::Invalid;
    write[{"attempts", original->attempt_id}] = json::Value{{"original_record_id", op.record_id.to_string()}};
    write[{"families", op.record_id}] = json::Value{{"member_ids", json::Value::array()}, {"deleted", false}};
    return std::nullopt;
  }
  const auto& derived = *transcript->derived();
  const json::Value* family = link(read, "families", derived.original_record_id);
  if (family == nullptr) return Refusal::Invalid;
  const json::Value* deleted = json::find(*family, "deleted");
  // Tested before the members and the parent, so a deleted family reports Deleted whatever else is
  // wrong. A missing flag counts as not deleted.
  if (deleted != nullptr && *deleted == json::Value(true)) return Refusal::Deleted;
  const json::Value* members = json::find(*family, "member_ids");
  if (members == nullptr || !members->is_array()) return Refusal::Invalid;
  const json::Value* parent = link(read, "records", derived.parent_record_id);
  if (parent == nullptr) return Refusal::Invalid;
  const json::Value* category = json::find(*parent, "category");
  const json::Value* content = json::find(*parent, "content");
  const json::Value* state = content != nullptr ? json::find(*content, "state") : nullptr;
  if (category == nullptr || *category != json::Value("transcripts") || state == nullptr ||
      *state != json::Value("live"))
    return Refusal::Invalid;
  // The original is never put into its own member list, which starts empty and receives derived
  // ids, so membership is demanded only of another parent.
  if (derived.parent_record_id != derived.original_record_id) {
    const json::Value parent_id(derived.parent_record_id.to_string());
    bool listed = false;
    for (const auto& m : *members) listed = listed || m == parent_id;
    if (!listed) return Refusal::Invalid;
  }
  // With 199 members the record joins as the 200th; with 200 it is refused.
  if (members->size() >= kMaxFamilyMembers) return Refusal::FamilyFull;
  json::Value joined = *members;
  joined.push_back(op.record_id.to_string());
  write[{"families", derived.original_record_id}] = json::Value{{"member_ids", std::move(joined)}, {"deleted", false}};
  return std::nullopt;
}

}  // namespace

// A document absent from the links is taken not to exist, so the caller must have read each one
// the operation refers to.
std::variant<Plan, wire::Decision> plan_with_links(std::string_view uid, const wire::Operation& op,
                                                   const std::optional<wire::Account>& account,
                                                   const std::optional<Receipt>& receipt,
                                                   const std::optional<Stored>& record, const Links& links) {
  if (uid.empty() || uid != op.uid) return rejected(Refusal::WrongUser);
  if (!account) return rejected(Refusal::CategoryOff);
  if (!account->active) return rejected(Refusal::AccountInactive);
  if (account->account_epoch != op.account_epoch) return rejected(Refusal::EpochChanged);
  const wire::Toggle toggle = toggle_of(account->consent, op.category);
  // Compared before the enabled flag, so a category that moved from generation 3 to 9 and was also
  // switched off reports GenerationChanged.
  if (toggle.generation != op.consent_generation) return rejected(Refusal::GenerationChanged);
  if (!toggle.enabled) return rejected(Refusal::CategoryOff);
  if (op.category == Category::transcripts) {
    auto theirs = enrollment_of(account->consent);
    std::optional<std::string> ours;
    if (op.history_enrollment_id) ours = op.history_enrollment_id->to_string();
    // Two absent ids are equal; an id on one side only is a change.
    if (theirs != ours) return rejected(Refusal::EnrollmentChanged);
  }
  // Must precede the record checks. A retry of a first commit has base 0 but now finds revision 1,
  // and would be called stale instead of committed.
  if (receipt) {
    auto stored_op = wire::Operation::decode(receipt->operation);
    if (stored_op.has_value() && *stored_op == op) return wire::Decision{wire::Committed{op.record(receipt->revision)}};
    return rejected(Refusal::ReceiptMismatch);
  }
  // Refuses both mismatches: a setting under an ordinary id and anything else under a setting id.
  if ((op.category == Category::settings) != wire::is_setting_id(op.record_id)) return rejected(Refusal::Invalid);
  if (record) {
    const wire::Record& stored = record->record;
    if (stored.category != op.category || stored.origin_device_id != op.origin_device_id)
      return rejected(Refusal::Invalid);
    if (stored.deleted()) {
      // A deleted setting may be written again only under a later consent generation: deleted
      // under 3, it stays deleted at 3 and can return at 4. The other categories never return.
      if (op.category != Category::settings || record->consent_generation >= toggle.generation)
        return rejected(Refusal::Deleted);
    } else if (op.category == Category::dictionary && !op.deletes()) {
      const auto* theirs = std::get_if<wire::Entry>(&stored.content->value);
      const auto* ours = std::get_if<wire::Entry>(&op.content->value);
      if (theirs != nullptr && ours != nullptr && theirs->kind != ours->kind) return rejected(Refusal::Invalid);
    }
  }
  if (!op.deletes() && !op.content->check_id(op.record_id).has_value()) return rejected(Refusal::Invalid);
  std::uint64_t revision = 1;
  if (record) {
    // The base must match exactly, so one ahead of the cloud is stale too. Base 5 on revision 5
    // makes revision 6.
    if (op.base_revision != record->record.revision) return wire::Decision{wire::Stale{record->record}};
    revision = record->record.revision + 1;
  } else if (op.base_revision != 0) {
    return rejected(Refusal::MissingRecord);
  }
  Links writes;
  // Runs after the revision check, so an outdated write to an existing transcript is reported as
  // stale, not Immutable.
  if (op.category == Category::transcripts) {
    if (auto refusal = transcript_links(op, record.has_value(), links, writes)) return rejected(*refusal);
  }
  Plan plan;
  plan.decision = wire::Committed{op.record(revision)};
  plan.operation = op.encode();
  plan.revision = revision;
  // Copies the record out of the decision, which therefore has to be filled first. The generation
  // kept here is what a later write to a deleted setting is measured against.
  plan.stored = Stored{plan.decision.record, op.operation_id, toggle.generation};
  plan.links = std::move(writes);
  return plan;
}

}  // namespace account_sync::plan
