// The user's edits and deletions of an account's transcripts, and the device's kept copies. They
// change the account's rows and outbox at once and leave the cloud to the next sync pass.
#include "apps/api/account_sync/history/history.h"
#include "apps/api/account_sync/history/operations.h"
#include "base/result.h"

namespace account_sync::history {

namespace {

using sync::RemoteError;
using sync::RemoteResult;

// Both the limit of a page and the length at which local_page assumes that more rows may follow.
constexpr std::int64_t kPageRows = 20;

// The row's record, when it holds a transcript.
RemoteResult<wire::Record> transcript_row(const State& state, const base::Uuid& id) {
  // A missing row and one that does not decode are both errors. The kind of content is not tested
  // here, so edit checks it with transcript_of.
  const json::Value* row = state.rows.find(id);
  if (row == nullptr) return std::unexpected(RemoteError::invalid_response);
  return decode(*row);
}

}  // namespace

// Adds a new record that points at its parent and leaves the parent's row unchanged. The account
// must be joined, and the parent must be one of its rows.
RemoteResult<base::Uuid> History::edit(const sync::AccountRef& account, const base::Uuid& parent,
                                       const std::string& text) {
  std::lock_guard hold(mutex_);
  auto lease = TRY(state(account));
  if (!lease->joined) return std::unexpected(RemoteError::permission_denied);
  const auto record = TRY(transcript_row(lease.get(), parent));
  const auto* from = transcript_of(record);
  if (from == nullptr) return std::unexpected(RemoteError::invalid_response);
  // An edit of an edit still names the original as its root: with original O and edit E1, editing
  // E1 gives root O and parent E1. Clearing by cut-off relies on this to find the whole family.
  const base::Uuid root = from->derived() != nullptr ? from->derived()->original_record_id : parent;
  const json::Value content = {{"kind", "edited"},
                               {"original_record_id", root.to_string()},
                               {"parent_record_id", parent.to_string()},
                               {"created_at_ms", clock_->unix_ms()},
                               {"text", text}};
  // Building the content through the decoder applies its checks to the new text before anything is
  // queued or stored.
  auto edited = history_wire::Transcript::decode(content);
  if (!edited) return std::unexpected(RemoteError::invalid_response);

  auto catalogue = TRY(catalog());
  const base::Uuid device = catalogue->device;
  const base::Uuid id = base::Uuid::v4();
  const wire::Record created{id, device, wire::Category::transcripts, 1, wire::Data{std::move(*edited)}};
  State& s = lease.edit();
  // The operation carries revision 0 for a record that is new, where remove passes the record's
  // current revision; the local row already says 1. Row and operation go into the same save, so
  // the document gains both together.
  s.outbox.push(operation(account, s, device, id, device, 0, created.content).encode());
  s.rows.insert(id, created.encode());
  TRY(save(account, lease));
  return id;
}

// A deletion is an operation without content. The record is decoded before its row is dropped,
// because the operation needs its origin device and revision.
RemoteResult<void> History::remove(const sync::AccountRef& account, const base::Uuid& id) {
  std::lock_guard hold(mutex_);
  auto lease = TRY(state(account));
  if (!lease->joined) return std::unexpected(RemoteError::permission_denied);
  const auto record = TRY(transcript_row(lease.get(), id));
  // The record's earlier upload or deletion has to reach the cloud first.
  if (lease->outbox.contains_record(id)) return std::unexpected(RemoteError::busy);
  auto catalogue = TRY(catalog());
  State& s = lease.edit();
  s.outbox.push(operation(account, s, catalogue->device, id, record.origin_device_id, record.revision, std::nullopt)
                    .encode());
  s.hidden.insert(id);
  // The family's rows leave this device as well, but only the given id gets an operation and an
  // entry in hidden.
  for (const auto& member : s.rows.family(id)) s.rows.remove(member);
  s.rows.remove(id);
  return save(account, lease);
}

RemoteResult<History::Copies> History::copies(const sync::AccountRef& account) {
  std::lock_guard hold(mutex_);
  const auto document = path(account);
  const auto rows = TRY(history_disk::count<State>(document, "rows", true));
  const auto outbox = TRY(history_disk::count<State>(document, "outbox", false));
  return Copies{rows, outbox};
}

// Adds to one file shared by all accounts, so copies kept earlier from another account stay. The
// account need not be joined, and its own document is not changed.
RemoteResult<void> History::keep_copies(const sync::AccountRef& account) {
  std::lock_guard hold(mutex_);
  auto lease = TRY(state(account));
  const auto kept_path = root_ / "kept.json";
  auto kept = TRY(history_disk::read<history_disk::Rows>(kept_path));
  for (const auto& [id, row] : lease->rows.items())
    if (history_disk::is_live(row)) kept.insert(id, row);
  return history_disk::write(kept_path, kept);
}

RemoteResult<void> History::remove_copies(const sync::AccountRef& account) {
  // The change is handed to unjoin as a callback; this method neither takes the mutex nor saves by
  // itself.
  return unjoin(account, [](State& s) {
    // Rows that a queued operation still names stay until the cloud has decided on it.
    std::set<base::Uuid> queued;
    for (const auto& op : s.outbox.items()) {
      const json::Value* record_id = json::find(op, "record_id");
      // An operation without a readable record id protects no row, but it does not stop the
      // removal either.
      if (record_id == nullptr || !record_id->is_string()) continue;
      if (auto id = base::Uuid::parse(record_id->get_ref<const std::string&>())) queued.insert(*id);
    }
    // With rows A and B and a queued operation for A, only B is dropped.
    s.rows.retain([&](const base::Uuid& id, const json::Value&) { return queued.contains(id); });
  });
}

// Without an account the page comes from the kept copies. Passing the returned next as after
// continues the listing.
RemoteResult<Page> History::local_page(const std::optional<sync::AccountRef>& account,
                                       const std::optional<base::Uuid>& after) {
  std::lock_guard hold(mutex_);
  auto rows = account ? TRY(history_disk::page<State>(path(*account), "rows", after, kPageRows))
                      : TRY(history_disk::page<history_disk::Rows>(root_ / "kept.json", "records", after, kPageRows));
  Page page{std::move(rows), std::nullopt};
  // A full page gets a next even if it was the last: exactly 20 rows give one, 19 do not. The size
  // test also keeps back() from being called on an empty page.
  if (page.records.size() == static_cast<std::size_t>(kPageRows)) {
    const json::Value* id = json::find(page.records.back(), "id");
    if (id != nullptr && id->is_string()) page.next = base::Uuid::parse(id->get_ref<const std::string&>());
  }
  return page;
}

}  // namespace account_sync::history
