/*
 * Carries account changes into the desktop stores so that a change cut short can be taken back.
 * `projection`, `apply_remote` and `rekey_entry` share one opening: take the gate, read the state
 * from disk, then `refresh` it against the stores. The two that change data build a before and an
 * after image from that result and pass them through `commit_unasked` to `commit`. There the
 * journal goes to disk first, then the stores, then the state, whose `committed` key decides
 * whether a leftover journal is undone. `undo` goes back within the running process, `recover` at
 * the next opening. Between operations the service holds no copy of the state, only the gate and
 * the commit counter.
 */
#include "apps/api/account_sync/local/service.h"

#include <utility>

#include "apps/api/account_sync/portable/apply.h"
#include "apps/api/private_files/private_files.h"
#include "apps/api/vocabulary/validate.h"
#include "base/fs/entry.h"
#include "base/fs/read.h"
#include "base/result.h"
#include "base/sha256.h"

namespace account_sync::local {

namespace {

using base::sync::Gate;

bool missing(const base::fs::Error& error) { return error.code == ENOENT; }

// A journal that is already gone counts as removed, so the call can be repeated after a partly
// finished cleanup. Other errors are passed on.
Result<void> remove_journal(const std::filesystem::path& path) {
  auto removed = base::fs::remove_file(path);
  if (!removed && !missing(removed.error())) return std::unexpected(private_files::storage(removed.error()));
  return {};
}

}  // namespace

ApiError storage() {
  return transcription::failure(
      transcription::ErrorCode::storage_failed,
      "Backup and sync state could not be saved. Your settings and dictionary were not intentionally changed.",
      transcription::Retry::yes);
}

ApiError invalid(std::string message) {
  return transcription::failure(transcription::ErrorCode::invalid_request, std::move(message), transcription::Retry::no);
}

// Map order makes the text repeatable, so equal records give equal digests. No records at all hash
// as `[]`, so a computed digest is never the empty string that a fresh state carries.
std::string digest(const portable::Projection& records) {
  json::Value pairs = json::Value::array();
  for (const auto& [id, data] : records) pairs.push_back(json::Value::array({id.to_string(), data.encode()}));
  return base::sha256_hex(json::compact(pairs));
}

// Each call draws another device id. The id lasts only once the state is written, which the first
// successful `refresh` does.
State State::fresh() {
  State state;
  state.device_id = base::Uuid::v4();
  return state;
}

base::Uuid Projection::origin(const base::Uuid& record_id) const {
  auto it = origins.find(record_id);
  return it == origins.end() ? device_id : it->second;
}

Service::Service(std::filesystem::path folder, std::shared_ptr<portable::Stores> stores,
                 std::shared_ptr<const portable::Capabilities> capabilities, StepObserver observer)
    : folder_(std::move(folder)),
      stores_(std::move(stores)),
      capabilities_(std::move(capabilities)),
      observer_(std::move(observer)) {}

Result<std::shared_ptr<Service>> Service::open(std::filesystem::path folder, std::shared_ptr<portable::Stores> stores,
                                               std::shared_ptr<const portable::Capabilities> capabilities,
                                               StepObserver observer) {
  TRY(private_files::private_dir(folder));
  // The constructor is private, out of reach of `std::make_shared`, hence the plain `new`. The
  // folder is checked above, before its path is moved from.
  std::shared_ptr<Service> service(
      new Service(std::move(folder), std::move(stores), std::move(capabilities), std::move(observer)));
  // Runs before the pointer is handed out, so no caller can work on stores that an interrupted
  // commit left half written.
  TRY(service->recover());
  return service;
}

void Service::passed(Step step) const {
  if (observer_) observer_(step);
}

// A default token can never request a stop, so the operations that call `lock()` without one
// dereference the hold without a check.
std::optional<Gate::Hold> Service::lock(std::stop_token stop) { return gate_.enter(std::move(stop)); }

Result<State> Service::read_state() const {
  auto bytes = base::fs::read_file(state_path());
  if (!bytes) {
    // Only absence gives a fresh state. Doing the same for a damaged file would change the device
    // id, and the next write would replace the stored receipts, shadows and origins.
    if (missing(bytes.error())) return State::fresh();
    private_files::log_unreadable(bytes.error());
    return std::unexpected(storage());
  }
  auto state = base::json::read<State>(*bytes);
  if (!state) {
    private_files::log_unparsable(state_path(), state.error());
    return std::unexpected(storage());
  }
  return std::move(*state);
}

Result<void> Service::write_state(const State& state) const { return private_files::write_json(state_path(), state); }

Result<portable::Local> Service::refresh(const Gate::Hold&, State& state) {
  portable::Local current = TRY(stores_->load());
  bool changed = state.digest.empty();
  // Ids are assigned on a copy because `store` is given both the content it starts from and the
  // content to reach.
  portable::Local identified = current;
  if (identified.vocabulary.assign_ids()) {
    // Ids make the document longer, so one that was within its limits can pass them here. The
    // check comes before the store, so a refusal leaves the stores and the state file as they
    // were.
    if (!vocabulary::validate_document(identified.vocabulary))
      return std::unexpected(
          invalid("The dictionary is too large to give every entry an identity. Remove some entries, then try again."));
    TRY(stores_->store(current, identified));
    current = std::move(identified);
  }
  // Shadows are an input of the projection, so they are settled before the digest is taken. A
  // dropped shadow needs a write even when the digest stays the same.
  if (portable::retire_changed(state.shadow, current, state.theme)) changed = true;
  auto now = digest(portable::project(current, state.theme, state.shadow));
  // The revision moves only with the digest. A fresh state has revision 0 and an empty digest, so
  // its first refresh yields revision 1, and a second one over the same data leaves it at 1.
  if (now != state.digest) {
    state.digest = std::move(now);
    ++state.local_revision;
    changed = true;
  }
  if (changed) TRY(write_state(state));
  return current;
}

void Service::undo(const Change& change) {
  // Only a successful undo may drop the journal: with the stores still half written, the journal
  // is what lets the next opening put them back.
  if (stores_->store(change.after.local, change.before.local).has_value()) (void)remove_journal(journal_path());
}

Result<Receipt> Service::commit(const Gate::Hold&, State& state, const Change& change) {
  // Only the key and the before image are journaled, since recovery goes backwards and never
  // completes a commit.
  TRY(private_files::write_json(journal_path(), Journal{change.key, change.before}));
  passed(Step::journal_written);

  if (auto stored = stores_->store(change.before.local, change.after.local); !stored) {
    undo(change);
    return std::unexpected(std::move(stored).error());
  }
  passed(Step::stores_written);

  // Built on a copy, so the caller's `state` still matches the file if the write below fails.
  State next = state;
  next.theme = change.after.theme;
  next.shadow = change.after.shadow;
  next.origins = change.after.origins;
  // Taken from the after image, so the next `refresh` finds the digest unchanged and does not
  // count this commit a second time.
  next.digest = digest(portable::project(change.after.local, change.after.theme, change.after.shadow));
  ++next.local_revision;
  next.snapshot = change.snapshot;
  // Makes room first: with 32 receipts stored, the oldest goes and the new one brings the list
  // back to 32.
  if (next.receipts.size() >= kMaxReceipts) next.receipts.erase(next.receipts.begin());
  next.receipts.push_back(StoredReceipt{change.key, change.receipt});
  next.committed = change.key;
  // The commit point. Before this write a leftover journal is undone; after it `recover` finds the
  // key in `committed` and leaves the stores alone.
  if (auto written = write_state(next); !written) {
    undo(change);
    return std::unexpected(std::move(written).error());
  }
  state = std::move(next);
  passed(Step::state_written);

  // The state's `committed` key already marks the journal as finished, so a failure here is harmless.
  (void)remove_journal(journal_path());
  passed(Step::journal_removed);

  raise_counter();
  return change.receipt;
}

// The read and the set are two steps; `commit` runs them under the gate, so two commits cannot
// both start from the same count.
void Service::raise_counter() { commits_.set(commits_.read().value + 1); }

Result<void> Service::recover() {
  auto held = lock();
  auto bytes = base::fs::read_file(journal_path());
  if (!bytes) {
    // Without a journal the state is not even read, so a damaged `portable.json` does not keep the
    // service from opening.
    if (missing(bytes.error())) return {};
    private_files::log_unreadable(bytes.error());
    return std::unexpected(storage());
  }
  State state = TRY(read_state());
  auto journal = base::json::read<Journal>(*bytes);
  // A journal that does not decode has no image to restore, so it is only removed. A fresh state
  // has no `committed` key, so any journal that decodes beside it is undone.
  if (journal && state.committed != journal->id) {
    portable::Local current = TRY(stores_->load());
    TRY(stores_->store(current, journal->before.local));
  }
  if (!remove_journal(journal_path())) return std::unexpected(storage());
  return {};
}

Result<Projection> Service::projection() {
  auto held = lock();
  State state = TRY(read_state());
  portable::Local current = TRY(refresh(*held, state));
  return Projection{state.device_id, state.local_revision, portable::project(current, state.theme, state.shadow),
                    state.origins, state.shadow};
}

Result<std::map<base::Uuid, json::Value>> Service::apply_remote(const std::vector<RemoteChange>& changes) {
  if (changes.empty()) return std::map<base::Uuid, json::Value>{};
  auto held = lock();
  State state = TRY(read_state());
  portable::Local before = TRY(refresh(*held, state));

  std::vector<wire::Setting> settings;
  for (const auto& change : changes)
    if (change.content)
      if (const auto* setting = std::get_if<wire::Setting>(&change.content->value)) settings.push_back(*setting);
  // Settings are applied together and first; the dictionary edits below then work on the content
  // this returns.
  portable::Applied applied = portable::apply_settings(before, state.theme, state.shadow, settings, *capabilities_);

  Origins origins = state.origins;
  bool dictionary_changed = false;
  for (const auto& change : changes) {
    origins.insert_or_assign(change.id, change.origin_device_id);
    if (change.content) {
      if (const auto* entry = std::get_if<wire::Entry>(&change.content->value)) {
        portable::upsert_entry(applied.local.vocabulary, change.id, *entry);
        dictionary_changed = true;
      }
    } else if (!wire::is_setting_id(change.id)) {
      if (portable::remove_entry(applied.local.vocabulary, change.id)) dictionary_changed = true;
      origins.erase(change.id);
    }
  }
  if (dictionary_changed) {
    portable::sort_entries(applied.local.vocabulary);
    // The batch is judged as a whole after all edits: one entry too many refuses every change in
    // it, settings included, before anything is journaled.
    if (!vocabulary::validate_document(applied.local.vocabulary))
      return std::unexpected(invalid("Synced dictionary entries would exceed this device's dictionary limits."));
  }

  TRY(commit_unasked(*held, state, Image{before, state.theme, state.shadow, state.origins},
                     Image{applied.local, applied.theme, applied.shadow, std::move(origins)}));

  std::map<base::Uuid, json::Value> outcomes;
  for (const auto& [setting_key, outcome] : applied.outcomes) outcomes.emplace(wire::setting_id(setting_key), outcome.encode());
  return outcomes;
}

Result<void> Service::commit_unasked(const Gate::Hold& held, State& state, Image before, Image after) {
  const base::Uuid key = base::Uuid::v4();
  // One random key serves as journal key, import id and rollback id. The existing snapshot is
  // carried over, so the rollback point stays, and the receipt's revision anticipates the
  // increment in `commit`.
  Change change{
      .key = key,
      .before = std::move(before),
      .after = std::move(after),
      .snapshot = state.snapshot,
      .receipt = receipt::Applied{.import_id = key, .local_revision = state.local_revision + 1,
                                  .rollback_snapshot_id = key, .outcomes = {}, .theme = std::nullopt},
  };
  TRY(commit(held, state, change));
  // `commit` has already stored the receipt and perhaps pushed out the oldest, so a full list of
  // 32 ends at 31. The shortened list takes a second state write.
  std::erase_if(state.receipts, [&](const StoredReceipt& stored) { return stored.key == key; });
  return write_state(state);
}

Result<void> Service::rekey_entry(const base::Uuid& id) {
  auto held = lock();
  State state = TRY(read_state());
  portable::Local current = TRY(refresh(*held, state));
  std::optional<wire::Entry> entry;
  for (const auto& [entry_id, found] : portable::entries(current.vocabulary))
    if (entry_id == id) {
      entry = found;
      break;
    }
  // A setting, or an entry the user already removed, stays as it is.
  if (!entry) return {};
  portable::Local after = current;
  portable::remove_entry(after.vocabulary, id);
  portable::upsert_entry(after.vocabulary, base::Uuid::v4(), *entry);
  portable::sort_entries(after.vocabulary);
  Origins origins = state.origins;
  // The new id gets no origin either, which is what makes `Projection::origin` answer with this
  // device.
  origins.erase(id);
  return commit_unasked(*held, state, Image{current, state.theme, state.shadow, state.origins},
                        Image{std::move(after), state.theme, state.shadow, std::move(origins)});
}

}  // namespace account_sync::local
