// Joining account sync: the preview that parks the account's records beside a local import
// preview, and the confirmation that writes the consent, applies that preview and records the join.
#include <algorithm>
#include <set>

#include "apps/api/account_sync/sync/engine.h"
#include "base/result.h"

namespace account_sync::sync {

namespace {

bool chosen(const std::vector<wire::Category>& categories, wire::Category category) {
  return std::find(categories.begin(), categories.end(), category) != categories.end();
}

}  // namespace

// The cloud is read first, then the service previews the live chosen records as a merge, and the
// engine state is saved last. A failure in an earlier step returns through TRY and leaves the
// state file as it was. Each call makes a new import id, so a confirmation holding an older one no
// longer matches.
std::expected<SyncPreview, Failure> Engine::preview(Remote& remote, const AccountRef& account,
                                                    const std::vector<wire::Category>& categories,
                                                    local::Disposition disposition) {
  auto held = lock();
  const auto document = TRY(remote.account());
  std::vector<wire::Record> records;
  std::uint64_t epoch = 1;  // the epoch a newly created account document gets
  if (document) {
    records = TRY(remote.records());
    epoch = document->account_epoch;
  }

  SyncPreview answer;
  std::vector<wire::ExportRecord> incoming;
  std::set<base::Uuid> incoming_ids;
  for (const auto& r : records) {
    // Deleted records have to be skipped before `*r.content` is dereferenced below, as they carry
    // no content.
    if (r.deleted() || !chosen(categories, r.category)) continue;
    incoming.push_back(wire::ExportRecord{r.id, r.origin_device_id, *r.content});
    // Holds only live, chosen ids. A local record whose cloud counterpart is deleted is therefore
    // missing here and counts as an upload.
    incoming_ids.insert(r.id);
    ++answer.cloud[r.category];
  }
  // The uid and epoch travel with the service's own pending preview, and `confirm` compares them
  // with the account and the parked epoch.
  answer.preview = TRY(service_->preview(incoming, categories, local::Mode::merge, disposition, base::Uuid::v4(),
                                         local::source::Cloud{account.uid, epoch}));
  const local::Projection projection = TRY(service_->projection());
  for (const auto& [id, data] : projection.records)
    if (chosen(categories, data.category()) && !incoming_ids.contains(id)) ++answer.uploads[data.category()];
  if (document)
    answer.enabled = ConsentView{.settings = document->consent.toggle(wire::Category::settings).enabled,
                                 .dictionary = document->consent.toggle(wire::Category::dictionary).enabled};

  // Loaded rather than built anew because only `pending` is replaced; joined categories, outbox
  // and conflicts are saved back unchanged.
  AccountState state = TRY(load(account));
  PendingCloud pending{answer.preview.import_id, epoch, {}};
  // Every record, whatever was chosen: a later join of the other category starts from a new preview,
  // but the confirmation must not need a second read to know what the account held.
  for (const auto& r : records) pending.records.push_back(r.encode());
  state.pending = std::move(pending);
  TRY(save(account, state));
  return answer;
}

// Checks come first, then consent in the cloud, then the local apply, then the engine state. An
// error returned before the apply leaves `pending` in the file, so the same import id can be
// confirmed again; a category whose consent was already written is then skipped.
std::expected<local::Receipt, Failure> Engine::confirm(Remote& remote, const AccountRef& account, const Still& still,
                                                       const base::Uuid& import_id,
                                                       const std::map<base::Uuid, local::Choice>& choices) {
  auto held = lock();
  AccountState state = TRY(load(account));
  if (!state.pending || state.pending->import_id != import_id) return std::unexpected(failure::NotPreviewed{});
  const PendingCloud pending = *state.pending;

  // The service holds one side of the preview and the engine the other. Both must describe the
  // same import, account and epoch, since another import previewed in between can displace the
  // service's side.
  const auto source = TRY(service_->pending_source(import_id));
  const auto* cloud = source ? std::get_if<local::source::Cloud>(&*source) : nullptr;
  if (cloud == nullptr || cloud->uid != account.uid || cloud->account_epoch != pending.account_epoch)
    return std::unexpected(failure::NotPreviewed{});

  local::Preview view;
  {
    // The service lock covers only the copy of the view, and is released before the remote calls
    // and `apply`.
    auto local_held = service_->lock();
    const local::State local_state = TRY(service_->read_state());
    if (!local_state.preview || local_state.preview->view.import_id != import_id)
      return std::unexpected(failure::NotPreviewed{});
    view = local_state.preview->view;
  }

  std::optional<wire::Account> document;
  // Any other disposition leaves `document` empty, which also skips the join bookkeeping after the
  // apply.
  if (view.disposition == local::Disposition::restore_and_sync) {
    document = TRY(remote.account());
    if (!document) document = TRY(remote.create_account());
    // Compared before any consent is written: a preview parked at epoch 1 is refused once the
    // account reads epoch 2.
    if (document->account_epoch != pending.account_epoch) return std::unexpected(failure::ConsentChanged{});
    for (const auto category : view.categories) {
      if (document->consent.toggle(category).enabled) continue;
      // The next consent is built from the account the previous write returned, so with two
      // categories off the second write starts from the result of the first.
      auto written = TRY(remote.set_consent(document->consent.next(category, true)));
      if (!written) return std::unexpected(failure::ConsentChanged{});
      document = std::move(*written);
    }
  }
  // Last point at which the confirmation can be abandoned without touching local records; consent
  // written above stays written.
  if (!still()) return std::unexpected(Failure{RemoteError::superseded});

  const local::Receipt receipt = TRY(service_->apply(import_id, choices));
  if (std::holds_alternative<local::receipt::Applied>(receipt) && document) {
    const auto in_join = [&](wire::Category category) { return chosen(view.categories, category); };
    // Generations come from the document after the consent writes, so they are those the join is
    // valid under.
    for (const auto category : {wire::Category::settings, wire::Category::dictionary, wire::Category::transcripts})
      if (in_join(category)) state.joined[category] = document->consent.toggle(category).generation;
    state.account_epoch = document->account_epoch;
    state.consent = document->consent;
    state.paused = false;
    state.signed_out = false;
    // Operations of joined categories predate the applied preview and are dropped, along with
    // entries that do not decode. Those of other categories stay queued.
    std::erase_if(state.outbox, [&](const json::Value& entry) {
      auto op = wire::Operation::decode(entry);
      return !op || in_join(op->category);
    });
    std::erase_if(state.conflicts, [&](const ConflictState& c) { return in_join(c.category); });
    state.notices.clear();
    // Old entries go first, so a record of a joined category that is absent from the parked set
    // does not linger as an ancestor.
    std::erase_if(state.known, [&](const auto& entry) {
      auto record = wire::Record::decode(entry.second);
      return !record || in_join(record->category);
    });
    // Filled from the parked records, not a new read, so the merge ancestors match what the
    // preview was computed from. Deleted records are included.
    for (const auto& r : decode_records(pending.records))
      if (in_join(r.category)) state.known.insert_or_assign(r.id, r.encode());
  }
  // Reached for a refused receipt too: the pending import is used up whether or not it was
  // applied.
  state.pending.reset();
  TRY(save(account, state));
  return receipt;
}

}  // namespace account_sync::sync
