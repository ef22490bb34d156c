/*
 * Binds a Firestore remote to one account in one session and turns failures into the words the
 * page gets. remote() takes the key and generation from signed_in(), fetches a token for that pair
 * and wraps the client in a guard from still(). The guard asks signed_in() again at each call, so
 * both use the same test of being signed in.
 */
#include "apps/desktop/portable/binding.h"

#include "apps/api/account_sync/firestore/firestore.h"

namespace shell::portable {

std::optional<std::pair<account::AccountKey, std::uint64_t>> signed_in(const account::link::Account& accounts) {
  auto snapshot = accounts.snapshot();
  // The key is checked apart from the state because it is dereferenced next.
  if (snapshot.state != account::State::signed_in || !snapshot.account_key) return std::nullopt;
  return std::pair{std::move(*snapshot.account_key), snapshot.generation};
}

Guard still(std::shared_ptr<const account::link::Account> accounts, account::AccountKey account, std::uint64_t generation) {
  // The guard owns its share of the account service and its own key, so it may outlive the call
  // that made it.
  return [accounts = std::move(accounts), account = std::move(account), generation] {
    auto now = signed_in(*accounts);
    return now && now->first == account && now->second == generation;
  };
}

std::expected<Bound, std::string> remote(const std::shared_ptr<account::link::Account>& accounts, const Endpoint& endpoint) {
  auto current = signed_in(*accounts);
  if (!current) return std::unexpected(std::string("not_signed_in"));
  auto& [key, generation] = *current;
  auto token = accounts->id_token(key, generation, false);
  if (!token) return std::unexpected(std::string(account::error_word(token.error())));
  auto firestore =
      account_sync::firestore::Firestore::create(endpoint.base_url, key.project_id, key.uid, *token, endpoint.client);
  if (!firestore) return std::unexpected(std::string("unavailable"));
  // still() gets a copy of the key, so this has to come before the key is moved into the result.
  auto guarded = account_sync::firestore::Firestore::guarded(std::move(firestore), still(accounts, key, generation));
  return Bound{std::move(key), generation, std::move(guarded)};
}

std::string remote_kind(std::optional<account_sync::sync::RemoteError> error) {
  if (!error) return "unavailable";
  return std::string(account_sync::sync::error_name(*error));
}

std::string sync_kind(const EngineFailure& failure) {
  switch (failure.kind) {
    case EngineFailure::Kind::remote:
      return remote_kind(failure.code);
    case EngineFailure::Kind::consent_changed:
      return "consent_changed";
    case EngineFailure::Kind::not_previewed:
      return "not_previewed";
    case EngineFailure::Kind::other:
      break;
  }
  return failure.text;
}

}  // namespace shell::portable
