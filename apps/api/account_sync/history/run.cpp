// One sync pass of an account's transcript history, and the merge of a cloud page into its rows.
// The history mutex is held only around document reads and writes, never across a remote call;
// the currency checks around every remote call keep a pass from writing into the history of an
// account that was switched, signed out or suspended meanwhile.
#include <set>

#include "apps/api/account_sync/history/history.h"
#include "apps/api/account_sync/history/operations.h"
#include "base/result.h"

namespace account_sync::history {

namespace {

using sync::RemoteError;
using sync::RemoteResult;

// What one pass reads and commits at most, so a pass stays short; backlogs drain over later passes.
constexpr std::int64_t kChangesPerRun = 100;
constexpr int kCommitsPerRun = 50;

// Lists `id` after its parent chain (parents first), each record once.
RemoteResult<void> ancestors(const history_disk::Rows& records, const base::Uuid& id, std::set<base::Uuid>& visited,
                             std::vector<wire::Record>& out) {
  if (!visited.insert(id).second) return {};
  const json::Value* value = records.find(id);
  if (value == nullptr) return {};
  auto record = TRY(decode(*value));
  if (const auto* t = transcript_of(record); t != nullptr && t->derived() != nullptr)
    TRY(ancestors(records, t->derived()->parent_record_id, visited, out));
  out.push_back(std::move(record));
  return {};
}

// Whether the catalogue's record at `root` is a first transcript whose attempt was not excluded at
// enrolment: such a family may leave the device.
bool newly_eligible(const history_disk::Rows& records, const base::Uuid& root, const State& state) {
  const json::Value* value = records.find(root);
  if (value == nullptr) return false;
  auto record = decode(*value);
  if (!record) return false;
  const auto* t = transcript_of(*record);
  return t != nullptr && t->original() != nullptr && !state.excluded_attempts.contains(t->original()->attempt_id);
}

// The row's `revision` when it is a non-negative integer.
std::optional<std::uint64_t> revision_of(const json::Value& row) {
  const json::Value* revision = json::find(row, "revision");
  return revision != nullptr ? json::unsigned_value(*revision) : std::nullopt;
}

// What a commit's decision does to the state. A permanent refusal of the operation itself is
// noted in `refused` and the operation leaves the queue like any decided one: kept first, it would
// stop every later pass of the account.
enum class Next : std::uint8_t { pop, unjoined };

// Whether the refusal leaves a user's edit here for good: its row stays and nothing sends it again.
bool refused_edit(const State& s, const wire::Operation& op, wire::Refusal refusal) {
  if (refusal != wire::Refusal::FamilyFull && refusal != wire::Refusal::MissingRecord) return false;
  return uploads_edit(op) && s.rows.find(op.record_id) != nullptr;
}

Next apply(State& s, const wire::Operation& op, const wire::Decision& decision, std::optional<RemoteError>& refused) {
  if (const auto* written = std::get_if<wire::Committed>(&decision)) {
    const wire::Record& w = written->record;
    const json::Value* held = s.rows.find(w.id);
    const bool hidden = s.hidden.contains(w.id) || (transcript_of(w) != nullptr && s.hidden.contains(family_root(w)));
    const auto held_revision = held != nullptr ? revision_of(*held) : std::nullopt;
    if (!hidden && !(held_revision && *held_revision > w.revision)) s.rows.insert(w.id, w.encode());
    return Next::pop;
  }
  if (const auto* present = std::get_if<wire::Stale>(&decision)) {
    if (present->record.content == op.content)
      s.rows.insert(present->record.id, present->record.encode());
    else if (!refused)
      refused = RemoteError::permission_denied;
    return Next::pop;
  }
  const wire::Refusal refusal = std::get<wire::Rejected>(decision).refusal;
  const auto reason = static_cast<int>(refusal);
  if (reason == static_cast<int>(wire::Refusal::Deleted)) {
    s.hidden.insert(op.record_id);
    s.rows.remove(op.record_id);
    return Next::pop;
  }
  if (reason >= static_cast<int>(wire::Refusal::AccountInactive) &&
      reason <= static_cast<int>(wire::Refusal::EnrollmentChanged)) {
    s.joined = false;
    s.outbox.clear();
    return Next::unjoined;
  }
  if (refused_edit(s, op, refusal)) s.refused_edits.insert(op.record_id);
  if (!refused) refused = RemoteError::permission_denied;
  return Next::pop;
}

RemoteResult<void> outcome(const std::optional<RemoteError>& refused) {
  if (refused) return std::unexpected(*refused);
  return {};
}

}  // namespace

RemoteResult<void> History::run(const sync::AccountRef& account, sync::Remote& remote,
                                const std::function<bool()>& still, std::stop_token stop) {
  auto gate = run_gate_.enter(std::move(stop));
  if (!gate) return std::unexpected(RemoteError::superseded);
  const std::uint64_t t = ticket(account);
  auto before = TRY(status(account));
  if (!before.joined || suspended(account)) return {};

  RemoteResult<void> result = send(account, t, still, remote);
  if (result) {
    result = [&]() -> RemoteResult<void> {
      auto now = TRY(status(account));
      if (!now.joined) return {};
      std::optional<base::Uuid> cursor;
      {
        std::lock_guard hold(mutex_);
        auto lease = TRY(state(account));
        cursor = lease->poll_cursor;
      }
      auto page = TRY(restore_page(account, remote, still, cursor));
      if (!current(account, t, still)) return std::unexpected(RemoteError::superseded);
      std::lock_guard hold(mutex_);
      auto lease = TRY(state(account));
      lease.edit().poll_cursor = page.next;
      return save(account, lease);
    }();
  }

  if (!current(account, t, still)) return result;
  std::lock_guard hold(mutex_);
  auto lease = TRY(state(account));
  State& s = lease.edit();
  s.error = result ? std::nullopt : std::optional(result.error());
  if (result) s.last_success_ms = clock_->unix_ms();
  TRY(save(account, lease));
  return result;
}

RemoteResult<void> History::send(const sync::AccountRef& account, std::uint64_t t, const std::function<bool()>& still,
                                 sync::Remote& remote) {
  if (!current(account, t, still)) return std::unexpected(RemoteError::superseded);
  auto document = TRY(remote.account());
  if (!current(account, t, still)) return std::unexpected(RemoteError::superseded);
  {
    std::lock_guard hold(mutex_);
    auto lease = TRY(state(account));
    if (!document || !matches(lease.get(), *document)) {
      // The enrolment this state belongs to is over: stop sending until the user enrols again.
      State& s = lease.edit();
      if (document && document->transcripts_reset_generation &&
          *document->transcripts_reset_generation > s.generation)
        s.rows.clear();
      s.joined = false;
      s.outbox.clear();
      s.eligible.clear();
      return save(account, lease);
    }

    auto catalogue = TRY(catalog());
    const auto changed = TRY(history_disk::changes<Catalog>(catalogue.path(), "records", lease->catalog_cursor,
                                                            kChangesPerRun));
    std::set<base::Uuid> visited;
    std::vector<wire::Record> listed;
    for (const auto& [seq, value] : changed) {
      auto record = TRY(decode(value));
      TRY(ancestors(catalogue->records, record.id, visited, listed));
    }
    State& s = lease.edit();
    for (const wire::Record& r : listed) {
      if (transcript_of(r) == nullptr) continue;
      const base::Uuid root = family_root(r);
      if (newly_eligible(catalogue->records, root, s)) s.eligible.insert(root);
      if (!s.eligible.contains(root) || s.hidden.contains(root) || s.hidden.contains(r.id) ||
          s.rows.find(r.id) != nullptr || s.outbox.contains_record(r.id))
        continue;
      s.outbox.push(upload(account, s, catalogue->device, r).encode());
    }
    if (!changed.empty()) s.catalog_cursor = changed.back().first;
    TRY(save(account, lease));
  }

  std::optional<RemoteError> refused;
  for (int i = 0; i < kCommitsPerRun; ++i) {
    if (!current(account, t, still)) return std::unexpected(RemoteError::superseded);
    wire::Operation op;
    {
      std::lock_guard hold(mutex_);
      auto lease = TRY(state(account));
      const json::Value* first = lease->outbox.front();
      if (first == nullptr) return outcome(refused);
      auto decoded = wire::Operation::decode(*first);
      if (!decoded) {
        // It can never be committed; kept first it would stop the account's history for good.
        lease.edit().outbox.pop();
        TRY(save(account, lease));
        if (!refused) refused = RemoteError::invalid_response;
        continue;
      }
      op = std::move(*decoded);
    }
    auto decision = TRY(remote.commit(op));
    if (!current(account, t, still)) return std::unexpected(RemoteError::superseded);
    std::lock_guard hold(mutex_);
    auto lease = TRY(state(account));
    State& s = lease.edit();
    if (apply(s, op, decision, refused) == Next::unjoined) return save(account, lease);
    s.outbox.pop();
    TRY(save(account, lease));
  }
  return outcome(refused);
}

RemoteResult<Page> History::restore_page(const sync::AccountRef& account, sync::Remote& remote,
                                         const std::function<bool()>& still, const std::optional<base::Uuid>& after) {
  const std::uint64_t t = ticket(account);
  TRY(current(account, t, still));
  auto first = TRY(remote.account());
  if (!first) return std::unexpected(RemoteError::permission_denied);
  TRY(current(account, t, still));
  if (!first->active) return std::unexpected(RemoteError::permission_denied);
  auto page = TRY(remote.history_page(after));
  TRY(current(account, t, still));
  auto second = TRY(remote.account());
  if (!second) return std::unexpected(RemoteError::permission_denied);
  TRY(current(account, t, still));
  // The account changed while the page was read: the page is not trusted.
  if (*first != *second) return std::unexpected(RemoteError::permission_denied);

  std::lock_guard hold(mutex_);
  auto lease = TRY(state(account));
  State& s = lease.edit();
  std::vector<json::Value> merged;
  for (const wire::Record& record : page.records) {
    if (record.category != wire::Category::transcripts) return std::unexpected(RemoteError::invalid_response);
    if (record.deleted()) {
      s.hidden.insert(record.id);
      for (const auto& member : s.rows.family(record.id)) s.rows.remove(member);
      s.rows.remove(record.id);
      continue;
    }
    if (s.hidden.contains(record.id) || s.hidden.contains(family_root(record))) continue;
    json::Value encoded = record.encode();
    s.rows.insert(record.id, encoded);
    merged.push_back(std::move(encoded));
  }
  // A deletion marker later in the page may have taken a merged record out again.
  std::erase_if(merged, [&](const json::Value& row) {
    const json::Value* id = json::find(row, "id");
    auto parsed = id != nullptr && id->is_string() ? base::Uuid::parse(id->get_ref<const std::string&>()) : std::nullopt;
    return !parsed || s.rows.find(*parsed) == nullptr;
  });
  TRY(save(account, lease));
  return Page{std::move(merged), page.next};
}

RemoteResult<Page> History::restore(const sync::AccountRef& account, sync::Remote& remote,
                                    const std::function<bool()>& still, const std::optional<base::Uuid>& after,
                                    std::stop_token stop) {
  auto gate = run_gate_.enter(std::move(stop));
  if (!gate) return std::unexpected(RemoteError::superseded);
  return restore_page(account, remote, still, after);
}

}  // namespace account_sync::history
