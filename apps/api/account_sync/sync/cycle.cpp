// One sync cycle: the account check, pull and three-way merge against `known`, the cloud's changes
// applied to the desktop stores, local changes queued as outbox operations, and the outbox pushed
// one operation at a time.
#include <algorithm>
#include <set>

#include "apps/api/account_sync/sync/engine.h"
#include "base/result.h"

namespace account_sync::sync {

namespace {

// A missing entry and one that does not decode look the same to callers: both count as a record
// never seen, so the merge examines it again instead of failing the cycle.
std::optional<wire::Record> known_record(const AccountState& state, const base::Uuid& id) {
  auto it = state.known.find(id);
  if (it == state.known.end()) return std::nullopt;
  auto record = wire::Record::decode(it->second);
  if (!record) return std::nullopt;
  return std::move(*record);
}

// Empty content means a deletion and stays empty, so a conflict can tell a deleted side from a
// value.
std::optional<json::Value> data_form(const wire::Content& content) {
  if (!content) return std::nullopt;
  return content->encode();
}

// An operation may be sent only under the consent, epoch and user it was made for. One queued
// under generation 2 is no longer eligible once the category is joined under generation 3.
bool eligible(const AccountState& state, const wire::Operation& op, const AccountRef& account, std::uint64_t epoch) {
  auto joined = state.joined.find(op.category);
  return joined != state.joined.end() && joined->second == op.consent_generation && op.account_epoch == epoch &&
         op.uid == account.uid;
}

}  // namespace

// Gives true when the push loop ran to its end, false when the account check stopped sync or no
// category is joined, and a Failure otherwise. The state is saved after each stage, so a later
// cycle resumes from the last completed one.
std::expected<bool, Failure> Engine::cycle(const AccountRef& account, AccountState& state, Remote& remote,
                                           const Still& still) {
  const auto superseded = [] { return std::unexpected(Failure{RemoteError::superseded}); };

  // The account check.
  auto document = TRY(remote.account());
  if (!document) {
    stop_all(state, notice::AccountReset{});
    return false;
  }
  // The cycle may have been superseded while the call was under way; it ends here before the
  // document's epoch and consent are written into the state.
  if (!still()) return superseded();
  // With no stored epoch yet, the document's is adopted below. A stored 3 against a document's 4
  // means the local state belongs to another life of the account.
  if (!document->active || (state.account_epoch && *state.account_epoch != document->account_epoch)) {
    stop_all(state, notice::AccountReset{});
    return false;
  }
  const std::uint64_t epoch = document->account_epoch;
  state.account_epoch = epoch;
  // Loops over a copy, so that stop() may change state.joined meanwhile. A category switched off
  // and on again has a new generation and is stopped too, even though it is enabled.
  for (const auto& [category, generation] : std::map(state.joined)) {
    const auto toggle = document->consent.toggle(category);
    if (!toggle.enabled || toggle.generation != generation) stop(state, category);
  }
  state.consent = document->consent;
  TRY(save(account, state));
  if (state.joined.empty()) return false;

  // Pull and merge.
  auto records = TRY(remote.records());
  // Records of categories not joined are dropped before the merge, so neither the stores nor
  // `known` move for them.
  std::erase_if(records, [&](const wire::Record& r) { return !state.joined.contains(r.category); });
  if (!still()) return superseded();
  local::Projection local = TRY(service_->projection());

  std::set<base::Uuid> pending;
  for (const auto& op : decode_ops(state.outbox)) pending.insert(op.record_id);

  std::vector<local::RemoteChange> changes;
  // What `known` held for each change before the merge moved it on, to put back should the change
  // not reach the stores: otherwise the untouched local value would pass for a local edit next
  // time and be pushed over the newer cloud value.
  std::vector<std::pair<base::Uuid, std::optional<json::Value>>> known_before;
  // Three-way merge: `known` is the common base, `r` the cloud's side and `mine` the desktop's.
  for (const auto& r : records) {
    const auto k = known_record(state, r.id);
    if (k && k->revision == r.revision) continue;
    if (pending.contains(r.id)) continue;  // the push settles it
    auto conflict = std::find_if(state.conflicts.begin(), state.conflicts.end(),
                                 [&](const ConflictState& c) { return c.id == r.id; });
    // Only the cloud's side of an open conflict is refreshed; the stores stay as they are until
    // the conflict is gone.
    if (conflict != state.conflicts.end()) {
      conflict->remote = r.encode();
      state.known.insert_or_assign(r.id, r.encode());
      continue;
    }
    auto l = local.records.find(r.id);
    const wire::Data* mine = l == local.records.end() ? nullptr : &l->second;
    // True when the desktop still matches the base. With base "en" and cloud "he", a local "en"
    // lets the change be applied, while a local "fr" makes a conflict. A local value without any
    // base counts as changed.
    const bool unchanged = (!k && !mine) || (k && k->deleted() && !mine) ||
                           (k && !k->deleted() && mine && *mine == *k->content);
    // Both sides already agree, two deletions included, so only `known` has to advance.
    const bool same = r.deleted() ? !mine : (mine && *mine == *r.content);
    if (!same) {
      if (unchanged) {
        auto before = state.known.find(r.id);
        known_before.emplace_back(r.id, before == state.known.end() ? std::nullopt
                                                                    : std::optional<json::Value>(before->second));
        changes.push_back(local::RemoteChange{r.content, r.id, r.origin_device_id});
      } else {
        state.conflicts.push_back(ConflictState{r.id, r.category, r.encode(), mine ? std::optional(mine->encode())
                                                                                   : std::nullopt});
      }
    }
    // Advances for conflicts too; what keeps the differing local value from being pushed is the
    // `disputed` set below.
    state.known.insert_or_assign(r.id, r.encode());
  }
  if (!changes.empty()) {
    std::optional<Failure> failed;
    if (!still()) failed = Failure{RemoteError::superseded};
    else if (auto applied = service_->apply_remote(changes); !applied) failed = Failure{std::move(applied).error()};
    if (failed) {
      // Undoes only the entries whose change had to reach the stores. Those advanced for conflicts
      // or equal values had no store write behind them and stay.
      for (auto& [id, before] : known_before) {
        if (before) state.known.insert_or_assign(id, std::move(*before));
        else state.known.erase(id);
      }
      return std::unexpected(std::move(*failed));
    }
  }
  TRY(save(account, state));

  // Local changes. An operation that does not decode can never be pushed: it only made the
  // pending count grow, so it goes, and local data that the cloud's rules refuse (an entry of
  // only U+FEFF saved before the dictionary refused it) is not queued at all.
  std::erase_if(state.outbox, [](const json::Value& entry) { return !wire::Operation::decode(entry); });
  // Read again because apply_remote may have changed the stores; compared with the advanced
  // `known`, the old projection would look like local edits.
  local = TRY(service_->projection());
  // At most one new operation is made per record while another waits: a further edit is picked up
  // by a later cycle, after the first has left the outbox.
  std::set<base::Uuid> queued;
  for (const auto& op : decode_ops(state.outbox)) queued.insert(op.record_id);
  std::set<base::Uuid> disputed;
  for (const auto& c : state.conflicts) disputed.insert(c.id);

  std::vector<wire::Operation> made;
  // The category must be joined, since at() throws otherwise; both loops check that first. Noting
  // the id in `queued` keeps the second loop from making another operation for the same record.
  const auto make = [&](wire::Category category, const base::Uuid& id, const base::Uuid& origin,
                        std::uint64_t base_revision, wire::Content content) {
    made.push_back(wire::Operation{.uid = account.uid,
                                   .account_epoch = epoch,
                                   .consent_generation = state.joined.at(category),
                                   .category = category,
                                   .operation_id = base::Uuid::v4(),
                                   .device_id = local.device_id,
                                   .record_id = id,
                                   .origin_device_id = origin,
                                   .base_revision = base_revision,
                                   .content = std::move(content),
                                   .history_enrollment_id = std::nullopt});
    queued.insert(id);
  };
  for (const auto& [id, data] : local.records) {
    const auto category = data.category();
    if (!state.joined.contains(category) || queued.contains(id) || disputed.contains(id)) continue;
    if (!wire::Data::decode(category, id, data.encode())) continue;
    const auto k = known_record(state, id);
    if (!k) {
      // Revision 0 marks a record with no known base. Later edits carry the known revision and
      // keep the known origin device.
      make(category, id, local.origin(id), 0, data);
    } else if (!k->deleted() && *k->content != data) {
      make(category, id, k->origin_device_id, k->revision, data);
    }
    // Equal to `known`: nothing to do; deleted in the cloud: never revived from local data.
  }
  // Deletions are inferred only for dictionary entries: known and live in the cloud, yet gone
  // locally. A setting with no local value is not taken as deleted.
  if (state.joined.contains(wire::Category::dictionary)) {
    for (const auto& [id, value] : state.known) {
      auto k = wire::Record::decode(value);
      // The deleted() test has to come first, as a deletion has no content to look into.
      if (!k || k->deleted() || !std::holds_alternative<wire::Entry>(k->content->value)) continue;
      if (local.records.contains(id) || queued.contains(id) || disputed.contains(id)) continue;
      make(wire::Category::dictionary, id, k->origin_device_id, k->revision, std::nullopt);
    }
  }
  // Saved before anything is sent, so a retry after a failure uses the same operation id.
  for (const auto& op : made) state.outbox.push_back(op.encode());
  TRY(save(account, state));

  // Push.
  for (const auto& op : decode_ops(state.outbox)) {
    if (!still()) return superseded();
    // Checked for each operation, because a refusal handled below can stop a category while more
    // of its operations are still to come.
    if (!eligible(state, op, account, epoch)) {
      drop_op(state, op.operation_id);
      TRY(save(account, state));
      continue;
    }
    // If the call fails or the cycle is superseded, the operation is still in the outbox and is
    // tried again later.
    auto decision = TRY(remote.commit(op));
    if (!still()) return superseded();
    drop_op(state, op.operation_id);
    std::optional<RemoteError> end;
    if (const auto* committed = std::get_if<wire::Committed>(&decision)) {
      // Storing the committed revision lets the next pull skip this record as already known.
      state.known.insert_or_assign(committed->record.id, committed->record.encode());
    } else if (const auto* stale = std::get_if<wire::Stale>(&decision)) {
      const auto& r = stale->record;
      // The cloud had moved past the base revision. If it holds the same content there is nothing
      // to dispute; otherwise both sides are kept as a conflict.
      if (op.content != r.content) state.conflicts.push_back(ConflictState{r.id, r.category, r.encode(), data_form(op.content)});
      state.known.insert_or_assign(r.id, r.encode());
    } else {
      switch (std::get<wire::Rejected>(decision).refusal) {
        case wire::Refusal::WrongUser:
          end = RemoteError::superseded;
          break;
        case wire::Refusal::FamilyFull:
          end = RemoteError::busy;
          break;
        case wire::Refusal::AccountInactive:
        case wire::Refusal::EpochChanged:
        case wire::Refusal::CategoryOff:
        case wire::Refusal::GenerationChanged:
          stop(state, op.category);
          break;
        case wire::Refusal::Deleted:
          state.conflicts.push_back(ConflictState{op.record_id, op.category, std::nullopt, data_form(op.content)});
          break;
        // Without a base, the next cycle treats a value still held locally as new and queues it
        // with revision 0.
        case wire::Refusal::MissingRecord:
          state.known.erase(op.record_id);
          break;
        // The operation stays dropped and the loop goes on; only the error is remembered.
        case wire::Refusal::EnrollmentChanged:
        case wire::Refusal::ReceiptMismatch:
        case wire::Refusal::Immutable:
        case wire::Refusal::Invalid:
          state.last_error = RemoteError::invalid_response;
          break;
      }
    }
    if (end) {
      // Kept at the front, to be tried again once the cause has passed.
      state.outbox.insert(state.outbox.begin(), op.encode());
      TRY(save(account, state));
      return std::unexpected(Failure{*end});
    }
    // The shortened outbox and the outcome are saved together before the next operation is sent.
    TRY(save(account, state));
  }
  return true;
}

}  // namespace account_sync::sync
