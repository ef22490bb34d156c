// The small functions through which the desktop side of account sync talks to the account service,
// to Firestore and to the main window: the "quillo-sync" notice, who is signed in, the guard that
// tells whether that is still so, the remote bound to the signed-in account, and the status words
// that commands return to the page.
//
// A remote is built per run or per command and dropped afterwards; its guard reads the account
// service's snapshot before every request, so requests made after a sign-out, an account switch or
// a new session generation fail with `superseded` instead of reaching another account's data.
// Every function may be called from any thread; remote() blocks while a token is refreshed.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "apps/api/account_sync/sync/remote.h"
#include "apps/desktop/account/link/account.h"
#include "apps/desktop/ipc/records.h"
#include "apps/desktop/portable/engine.h"
#include "base/http/client.h"

namespace shell::portable {

// The kinds of the "quillo-sync" notice.
inline constexpr std::string_view kStatus = "status";
inline constexpr std::string_view kApplied = "applied";
inline constexpr std::string_view kHistory = "history";

// Sends "quillo-sync" with `kind` to the main window through anything with the window handle's
// emit; a failed emission (the window being made or gone) is dropped.
template <class Windows>
void emit(const Windows& windows, std::string_view kind) {
  (void)records::emit(windows, records::SyncNotice{std::string(kind)});
}

// The signed-in account and its session generation; nothing in every other state.
std::optional<std::pair<account::AccountKey, std::uint64_t>> signed_in(const account::link::Account& accounts);

// True while `account` is signed in with session `generation`, read afresh at every call.
Guard still(std::shared_ptr<const account::link::Account> accounts, account::AccountKey account, std::uint64_t generation);

// Where the Firestore remote is: the service's version-1 base address and the shared HTTP client
// (null when it could not be built).
struct Endpoint {
  std::string base_url = "https://firestore.googleapis.com/v1";
  std::shared_ptr<base::http::Client> client;
};

struct Bound {
  account::AccountKey account;
  std::uint64_t generation = 0;
  std::unique_ptr<account_sync::sync::Remote> remote;
};

// The remote of the signed-in account, authorised with its ID token (refreshed only when the
// cached one is too old) and guarded by still(); or the status word: "not_signed_in", the word of
// the token's error kind, or "unavailable" when the client cannot be built.
std::expected<Bound, std::string> remote(const std::shared_ptr<account::link::Account>& accounts, const Endpoint& endpoint);

// The JSON word of a remote failure; "unavailable" for a failure without one.
std::string remote_kind(std::optional<account_sync::sync::RemoteError> error);
// The word of an engine failure: the remote word, "consent_changed", "not_previewed", or the
// failure's own code as it is.
std::string sync_kind(const EngineFailure& failure);

}  // namespace shell::portable
