/*
 * Turns an account's saved sync state into the views the page shows, and removes work when a
 * category or the whole account stops syncing. Outbox entries, known records and conflict sides
 * are stored as JSON and decoded on each use, so every function here decides for itself what an
 * undecodable entry means. The functions change only the `AccountState` passed in; saving it is
 * left to the caller.
 */
#include "apps/api/account_sync/sync/state.h"

#include <algorithm>

// The presence of `binding` picks the reader: with it the object is read field by field, without
// it the whole object goes to the wire decoder. A wire-form failure is reported at this node with
// the decoder's own text.
std::expected<account_sync::wire::Consent, base::json::Error> base::json::Codec<account_sync::wire::Consent>::read(
    Reader& r, Reader::NodeId n) {
  const Document& d = r.doc();
  if (d.kind(n) != Kind::object)
    return std::unexpected(r.error(n, fmt::format("invalid type: {}, expected struct Consent", r.describe(n))));
  detail::Held held;
  held.end = d.end_offset(n);
  // Entries are gathered first because the form is known only after looking at all the keys,
  // whatever their order.
  for (std::uint32_t i = 0; i < d.size(n); ++i) held.entries.emplace_back(d.key(n, i), d.element(n, i));
  if (std::ranges::any_of(held.entries, [](const auto& entry) { return entry.first == "binding"; }))
    return detail::read_fields_from<account_sync::wire::Consent>(r, held);
  auto consent = account_sync::wire::Consent::decode(d.to_value(n));
  if (!consent)
    return std::unexpected(
        r.error(n, fmt::format("invalid consent: no `binding`, and not the wire form: {}", consent.error().text)));
  return std::move(*consent);
}

namespace account_sync::sync {

AccountState AccountState::fresh(const AccountRef& account) {
  AccountState state;
  state.project_id = account.project_id;
  state.uid = account.uid;
  return state;
}

std::vector<wire::Operation> decode_ops(const std::vector<json::Value>& outbox) {
  std::vector<wire::Operation> out;
  for (const auto& entry : outbox)
    if (auto op = wire::Operation::decode(entry)) out.push_back(std::move(*op));
  return out;
}

std::vector<wire::Record> decode_records(const std::vector<json::Value>& records) {
  std::vector<wire::Record> out;
  for (const auto& entry : records)
    if (auto record = wire::Record::decode(entry)) out.push_back(std::move(*record));
  return out;
}

void drop_op(AccountState& state, const base::Uuid& operation_id) {
  std::erase_if(state.outbox, [&](const json::Value& entry) {
    auto op = wire::Operation::decode(entry);
    // An entry that does not decode gives false here and is kept, the opposite of `stop`.
    return op && op->operation_id == operation_id;
  });
}

json::Value view_value(const json::Value& value) {
  const json::Value* kind = json::find(value, "kind");
  if (kind == nullptr || !kind->is_string() || kind->get_ref<const std::string&>() != "setting") return value;
  const json::Value* inner = json::find(value, "value");
  return inner != nullptr ? *inner : json::Value(nullptr);
}

ConflictView view(const ConflictState& conflict) {
  ConflictView out;
  out.id = conflict.id;
  out.category = conflict.category;
  out.key = wire::setting_key_from_id(conflict.id);
  // A stored JSON null is shown the same way as no local content.
  if (conflict.local && !conflict.local->is_null()) out.local = view_value(*conflict.local);
  if (conflict.remote) {
    auto record = wire::Record::decode(*conflict.remote);
    // A deleted record and one that does not decode both leave the remote side empty.
    if (record && record->content) out.remote = view_value(record->content->encode());
  }
  return out;
}

Status status(const AccountState& state) {
  Status out;
  for (const auto& [category, generation] : state.joined) out.joined.push_back(category);
  out.paused = state.paused;
  if (state.consent)
    out.consent = ConsentView{.settings = state.consent->toggle(wire::Category::settings).enabled,
                              .dictionary = state.consent->toggle(wire::Category::dictionary).enabled};
  // Counts raw entries: one valid operation and one undecodable entry give 2, while `decode_ops`
  // returns 1.
  out.pending = state.outbox.size();
  for (const auto& conflict : state.conflicts) out.conflicts.push_back(view(conflict));
  out.last_success_ms = state.last_success_ms;
  out.last_error = state.last_error;
  out.notices = state.notices;
  return out;
}

namespace {
// Equal notices are added once. Stopping settings twice leaves one notice; stopping dictionary as
// well adds a second, as the category differs.
void add_notice(AccountState& state, const Notice& notice) {
  if (std::find(state.notices.begin(), state.notices.end(), notice) == state.notices.end())
    state.notices.push_back(notice);
}
}  // namespace

// Entries in `known` stay, unlike in `stop_all`; joining the category again replaces them.
void stop(AccountState& state, wire::Category category) {
  state.joined.erase(category);
  std::erase_if(state.outbox, [&](const json::Value& entry) {
    auto op = wire::Operation::decode(entry);
    return !op || op->category == category;
  });
  std::erase_if(state.conflicts, [&](const ConflictState& conflict) { return conflict.category == category; });
  add_notice(state, notice::CategoryStopped{category});
}

void stop_all(AccountState& state, const Notice& notice) {
  state.joined.clear();
  state.outbox.clear();
  state.conflicts.clear();
  state.known.clear();
  state.account_epoch.reset();
  add_notice(state, notice);
}

}  // namespace account_sync::sync
