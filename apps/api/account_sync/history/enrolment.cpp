// Enrolment of the device in the account's transcript history, recorded on both sides: in the
// cloud as the transcripts toggle of the account's consent, here as the account's State. Also the
// fence and the detach that stop it. The history mutex is never held across a remote call.
#include <set>

#include "apps/api/account_sync/history/history.h"
#include "apps/api/account_sync/history/operations.h"
#include "base/result.h"

namespace account_sync::history {

namespace {

using sync::RemoteError;
using sync::RemoteResult;

// The attempt ids the catalogue's records carry (edits carry none).
std::set<base::Uuid> attempt_ids(const Catalog& catalogue) {
  std::set<base::Uuid> out;
  for (const auto& [id, value] : catalogue.records.items()) {
    const json::Value* content = json::find(value, "content");
    const json::Value* data = content != nullptr ? json::find(*content, "data") : nullptr;
    const json::Value* attempt = data != nullptr ? json::find(*data, "attempt_id") : nullptr;
    if (attempt == nullptr || !attempt->is_string()) continue;
    if (auto parsed = base::Uuid::parse(attempt->get_ref<const std::string&>())) out.insert(*parsed);
  }
  return out;
}

// The transcripts toggle's `history` member, when there is one.
const json::Value* history_of(const wire::Consent& consent) { return json::find(consent.transcripts, "history"); }

// The string at `history.enrollment_id` of the transcripts toggle.
std::optional<std::string> enrollment_text(const wire::Consent& consent) {
  const json::Value* history = history_of(consent);
  const json::Value* id = history != nullptr ? json::find(*history, "enrollment_id") : nullptr;
  if (id == nullptr || !id->is_string()) return std::nullopt;
  return id->get<std::string>();
}

bool enabled(const wire::Consent& consent) {
  const json::Value* on = json::find(consent.transcripts, "enabled");
  return on != nullptr && on->is_boolean() && on->get<bool>();
}

// Under a new enrolment the queued user edits and deletions would be refused as they are: they are
// bound again to the new enrolment with fresh operation ids. Uploads of catalogue records are left
// to the collecting step, which queues only what the new enrolment makes eligible; what can never
// be committed is dropped.
void rebind(State& s, const sync::AccountRef& account) {
  std::vector<wire::Operation> kept;
  for (const auto& queued : s.outbox.items()) {
    auto op = wire::Operation::decode(queued);
    if (!op) continue;
    if (op->deletes() || uploads_edit(*op)) kept.push_back(std::move(*op));
  }
  s.outbox.clear();
  for (const auto& op : kept)
    s.outbox.push(
        operation(account, s, op.device_id, op.record_id, op.origin_device_id, op.base_revision, op.content).encode());
}

}  // namespace

void History::resume(const sync::AccountRef& account) {
  const auto key = name(account);
  std::lock_guard lock(suspended_mutex_);
  suspended_.erase(key);
}

RemoteResult<Preview> History::preview(const sync::AccountRef& account, sync::Remote& remote,
                                       const std::function<bool()>& still, history_wire::HistoryMode mode,
                                       std::stop_token stop) {
  auto gate = run_gate_.enter(std::move(stop));
  if (!gate) return std::unexpected(RemoteError::superseded);
  const std::uint64_t t = ticket(account);
  TRY(current(account, t, still));
  const auto document = TRY(remote.account());
  TRY(current(account, t, still));

  std::lock_guard hold(mutex_);
  auto catalogue = TRY(catalog());
  const auto attempts = attempt_ids(catalogue.get());
  Preview offer;
  offer.id = base::Uuid::v4();
  offer.mode = mode;
  offer.local_records = mode == history_wire::HistoryMode::include_existing ? catalogue->records.size() : 0;
  offer.trust = std::string(kTrustMarker);
  offer.attempts.assign(attempts.begin(), attempts.end());
  // A new account document starts at epoch 1 and consent revision 1, so an offer made before it
  // exists can be confirmed once the confirmation created it.
  offer.epoch = document ? document->account_epoch : 1;
  offer.revision = document ? document->consent.revision : 1;
  auto lease = TRY(state(account));
  lease.edit().preview = offer;
  TRY(save(account, lease));
  return offer;
}

RemoteResult<void> History::confirm(const sync::AccountRef& account, sync::Remote& remote,
                                    const std::function<bool()>& still, const base::Uuid& id, std::string_view trust,
                                    std::stop_token stop) {
  auto gate = run_gate_.enter(std::move(stop));
  if (!gate) return std::unexpected(RemoteError::superseded);
  const std::uint64_t t = ticket(account);
  TRY(current(account, t, still));

  Preview offer;
  {
    std::lock_guard hold(mutex_);
    auto lease = TRY(state(account));
    if (!lease->preview || lease->preview->id != id) return std::unexpected(RemoteError::permission_denied);
    offer = *lease->preview;
  }
  if (trust != kTrustMarker) return std::unexpected(RemoteError::permission_denied);

  auto read = TRY(remote.account());
  if (!read) {
    TRY(current(account, t, still));
    read = TRY(remote.create_account());
  }
  wire::Account document = std::move(*read);
  TRY(current(account, t, still));
  // The account was reset, or its consent changed, since the offer was made.
  if (!document.active || document.account_epoch != offer.epoch || document.consent.revision != offer.revision)
    return std::unexpected(RemoteError::permission_denied);

  bool already_joined = false;
  {
    std::lock_guard hold(mutex_);
    auto lease = TRY(state(account));
    const auto theirs = enrollment_text(document.consent);
    const auto ours = lease->enrollment ? std::optional(lease->enrollment->to_string()) : std::nullopt;
    already_joined = lease->joined && theirs == ours;
  }
  const json::Value* history = history_of(document.consent);
  const json::Value* mode = history != nullptr ? json::find(*history, "mode") : nullptr;
  const bool same_mode = mode != nullptr && *mode == base::json::to_value(offer.mode);
  if (!enabled(document.consent) || (already_joined && !same_mode)) {
    wire::Consent next = document.consent;
    next.revision += 1;
    next.transcripts = json::Value{
        {"enabled", true},
        {"generation", document.consent.transcripts_generation() + 1},
        {"history", {{"mode", base::json::to_value(offer.mode)}, {"enrollment_id", base::Uuid::v4().to_string()}}}};
    TRY(current(account, t, still));
    auto written = TRY(remote.set_consent(next));
    if (!written) return std::unexpected(RemoteError::permission_denied);
    document = std::move(*written);
  }

  TRY(current(account, t, still));
  const auto text = enrollment_text(document.consent);
  const auto enrollment = text ? base::Uuid::parse(*text) : std::nullopt;
  if (!enrollment) return std::unexpected(RemoteError::invalid_response);

  std::lock_guard hold(mutex_);
  auto catalogue = TRY(catalog());
  auto lease = TRY(state(account));
  State& s = lease.edit();
  const std::uint64_t generation = document.consent.transcripts_generation();
  const bool same_enrolment = s.enrollment == enrollment && s.epoch == document.account_epoch &&
                              s.generation == generation;
  s.epoch = document.account_epoch;
  s.generation = generation;
  s.enrollment = enrollment;
  s.trust = std::string(kTrustMarker);
  s.joined = true;
  if (!same_enrolment) rebind(s, account);
  s.eligible.clear();
  s.catalog_cursor = 0;
  s.excluded_attempts.replace(attempt_ids(catalogue.get()));
  if (offer.mode == history_wire::HistoryMode::include_existing) {
    const std::set<base::Uuid> offered(offer.attempts.begin(), offer.attempts.end());
    for (const auto& [record_id, value] : catalogue->records.items()) {
      // Nothing is saved when a catalogue record does not decode: the lease is dropped dirty.
      const auto record = TRY(decode(value));
      const auto* transcript = transcript_of(record);
      if (transcript != nullptr && transcript->original() != nullptr &&
          offered.contains(transcript->original()->attempt_id))
        s.eligible.insert(record_id);
    }
  }
  s.preview.reset();
  TRY(save(account, lease));
  resume(account);
  return {};
}

RemoteResult<void> History::turn_off(const sync::AccountRef& account, sync::Remote& remote,
                                     const std::function<bool()>& still, std::stop_token stop) {
  // Detached first, so a pass holding the gate now fails its next currency check and lets go.
  TRY(detach(account));
  auto gate = run_gate_.enter(std::move(stop));
  if (!gate) return std::unexpected(RemoteError::superseded);
  const std::uint64_t t = ticket(account);
  TRY(current(account, t, still));
  const auto document = TRY(remote.account());
  if (document) {
    TRY(current(account, t, still));
    if (enabled(document->consent)) {
      auto written = TRY(remote.set_consent(document->consent.next(wire::Category::transcripts, false)));
      if (!written) return std::unexpected(RemoteError::permission_denied);
    }
  }
  TRY(current(account, t, still));
  return fence(account, false);
}

RemoteResult<void> History::fence(const sync::AccountRef& account, bool clear_rows) {
  return unjoin(account, [&](State& s) {
    s.enrollment.reset();
    s.outbox.clear();
    s.eligible.clear();
    if (clear_rows) s.rows.clear();
  });
}

RemoteResult<void> History::detach(const sync::AccountRef& account) {
  return unjoin(account, [](State&) {});
}

RemoteResult<void> History::unjoin(const sync::AccountRef& account, const std::function<void(State&)>& also) {
  suspend(account);
  std::lock_guard hold(mutex_);
  auto lease = TRY(state(account));
  State& s = lease.edit();
  s.joined = false;
  s.preview.reset();
  also(s);
  return save(account, lease);
}

}  // namespace account_sync::history
