/*
 * Keeps one JSON state file per account and carries out the operations on it. Each operation works
 * on its own copy of the state, and TRY returns at the first error, which drops that copy before
 * anything is written. Where an operation also changes the cloud or the local stores, that step
 * comes before the save, so a file never records a change that failed. run is the exception to
 * dropping the copy: it saves after a failed cycle too, since a cycle may have made progress
 * before it failed.
 */
#include "apps/api/account_sync/sync/engine.h"

#include <algorithm>
#include <cerrno>

#include "apps/api/private_files/private_files.h"
#include "base/fs/read.h"
#include "base/log/log.h"
#include "base/result.h"
#include "base/sha256.h"

namespace account_sync::sync {

ApiError unreadable() {
  return transcription::failure(transcription::ErrorCode::invalid_request, "This account's sync state is unreadable.",
                                transcription::Retry::no);
}

Result<std::shared_ptr<Engine>> Engine::open(std::filesystem::path dir, std::shared_ptr<local::Service> service,
                                             std::shared_ptr<base::Clock> clock) {
  TRY(private_files::private_dir(dir));
  return std::shared_ptr<Engine>(new Engine(std::move(dir), std::move(service), std::move(clock)));
}

std::optional<base::sync::Gate::Hold> Engine::lock(std::stop_token stop) { return gate_.enter(std::move(stop)); }

std::filesystem::path Engine::path(const AccountRef& account) const {
  base::Sha256 hash;
  hash.update(account.project_id);
  // The zero byte separates the two parts; without it "ab" + "c" and "a" + "bc" would share a
  // file. The length 1 is given because a string_view made from the bare literal would stop at the
  // zero and be empty.
  hash.update(std::string_view("\0", 1));
  hash.update(account.uid);
  return dir_ / (hash.finish_hex() + ".json");
}

Result<AccountState> Engine::load(const AccountRef& account) const {
  const auto file = path(account);
  auto bytes = base::fs::read_file(file);
  if (!bytes) {
    // Only a missing file means a new account. Treating other read errors the same way would let
    // the next save replace a real state with an empty one.
    if (bytes.error().code == ENOENT) return AccountState::fresh(account);
    private_files::log_unreadable(bytes.error());
    return std::unexpected(unreadable());
  }
  auto state = base::json::read<AccountState>(*bytes);
  if (!state) {
    private_files::log_unparsable(file, state.error());
    return std::unexpected(unreadable());
  }
  // The file name is only a hash, so the content has to name the account as well. A file copied or
  // renamed from another account is refused.
  if (state->project_id != account.project_id || state->uid != account.uid) {
    base::log::warning("account sync: a state file names another account: " + file.string());
    return std::unexpected(unreadable());
  }
  return std::move(*state);
}

Result<void> Engine::save(const AccountRef& account, const AccountState& state) const {
  return private_files::write_json(path(account), state);
}

Result<Status> Engine::status(const AccountRef& account) {
  auto held = lock();
  return sync::status(TRY(load(account)));
}

Result<void> Engine::set_paused(const AccountRef& account, bool paused) {
  auto held = lock();
  AccountState state = TRY(load(account));
  state.paused = paused;
  return save(account, state);
}

Result<void> Engine::dismiss_notices(const AccountRef& account) {
  auto held = lock();
  AccountState state = TRY(load(account));
  state.notices.clear();
  return save(account, state);
}

std::expected<void, Failure> Engine::turn_off(Remote& remote, const AccountRef& account, wire::Category category) {
  auto held = lock();
  AccountState state = TRY(load(account));
  auto document = TRY(remote.account());
  // The cloud is written only when the category is on there. With no account document, or the
  // category already off, just the local stop below remains.
  if (document && document->consent.toggle(category).enabled) {
    auto written = TRY(remote.set_consent(document->consent.next(category, false)));
    // An empty result means the consent changed since it was read. Returning here leaves the local
    // state as it was, so the caller can start over.
    if (!written) return std::unexpected(failure::ConsentChanged{});
    state.consent = written->consent;
  }
  stop(state, category);
  // Turning a category off oneself leaves no notice about it.
  std::erase(state.notices, Notice{notice::CategoryStopped{category}});
  TRY(save(account, state));
  return {};
}

Result<void> Engine::resolve(const AccountRef& account, const base::Uuid& id, local::Choice choice) {
  auto held = lock();
  AccountState state = TRY(load(account));
  auto found = std::find_if(state.conflicts.begin(), state.conflicts.end(),
                            [&](const ConflictState& conflict) { return conflict.id == id; });
  if (found == state.conflicts.end()) return {};
  // A copy, because erasing the element invalidates `found` and the conflict is still needed
  // below.
  const ConflictState conflict = *found;
  state.conflicts.erase(found);
  std::optional<wire::Record> cloud;
  if (conflict.remote)
    if (auto record = wire::Record::decode(*conflict.remote)) cloud = std::move(*record);
  if (choice == local::Choice::incoming) {
    // Without a cloud record there is no origin device to name, so the conflict's id fills that
    // field of the deletion.
    auto change = cloud ? local::RemoteChange{cloud->content, cloud->id, cloud->origin_device_id}
                        : local::RemoteChange{std::nullopt, conflict.id, conflict.id};
    TRY(service_->apply_remote({change}));
  } else if (!cloud || cloud->deleted()) {
    // The cycle never revives a record the cloud deleted; under a new id it is a new record.
    TRY(service_->rekey_entry(conflict.id));
  }
  // When the local side is kept and the cloud record is live, dropping the conflict is the whole
  // change. The next cycle then sees an ordinary local difference and pushes it.
  return save(account, state);
}

std::expected<Ran, Failure> Engine::run(const AccountRef& account, Remote& remote, const Still& still) {
  auto held = lock();
  AccountState state = TRY(load(account));
  if (state.signed_out || state.paused || state.joined.empty()) return Ran::skipped;
  auto cycled = cycle(account, state, remote, still);
  if (cycled) {
    // A cycle that returns false, as after a reset, counts neither as success nor as failure: the
    // last success time and the last error stay as they are.
    if (*cycled) {
      state.last_success_ms = clock_->unix_ms();
      state.last_error.reset();
    }
  } else if (const auto* code = std::get_if<RemoteError>(&cycled.error())) {
    state.last_error = *code;
  } else if (!std::holds_alternative<ApiError>(cycled.error())) {
    // A consent change or a missing preview reports without saving.
    return std::unexpected(std::move(cycled).error());
  }
  // Saved after a remote or local failure too, so that what the cycle already settled is not done
  // again. If the save itself fails, its error is returned instead of the cycle's.
  TRY(save(account, state));
  if (!cycled) return std::unexpected(std::move(cycled).error());
  return Ran::completed;
}

Result<void> Engine::signed_out(const AccountRef& account) {
  auto held = lock();
  AccountState state = TRY(load(account));
  // With nothing joined and nothing queued there is nothing to protect, so the file is not written
  // and `signed_out` is not set.
  if (state.joined.empty() && state.outbox.empty()) return {};
  state.signed_out = true;
  // The outbox is kept. The `signed_out` mark and the empty list each make run skip this account.
  state.joined.clear();
  return save(account, state);
}

}  // namespace account_sync::sync
