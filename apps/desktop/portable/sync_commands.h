// The main page's sync commands: `sync_preview` and `sync_confirm` (joining the account's sync),
// `sync_control` (sync now, pause, resume, dismiss the notices), `sync_turn_off` (a category off for
// the whole account) and `sync_resolve` (one conflict settled). Each checks the window first, then
// reaches the shared engine, then the signed-in account; the engine's lock orders them with the
// sync loop and with each other. Task commands; any thread but the main one.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "apps/api/account_sync/sync/engine.h"
#include "apps/desktop/account/link/account.h"
#include "apps/desktop/ipc/dispatch.h"
#include "apps/desktop/portable/binding.h"
#include "apps/desktop/portable/portable.h"

namespace shell::portable {

inline constexpr std::string_view kUnknownSyncAction = "Unknown sync action.";
inline constexpr std::string_view kNotSignedIn = "not_signed_in";

// A remote bound to the signed-in account, with the check that it still is.
struct AccountRemote {
  account_sync::sync::AccountRef account;
  std::unique_ptr<account_sync::sync::Remote> remote;
  account_sync::sync::Still still;
};

struct SyncServices {
  // The shared engine, opened on first use; or "unavailable".
  std::function<std::expected<std::shared_ptr<account_sync::sync::Engine>, std::string>()> engine;
  // The signed-in account; nothing in every other state of the account service.
  std::function<std::optional<account_sync::sync::AccountRef>()> signed_in;
  // A remote for the signed-in account with a fresh ID token; or the refusal word.
  std::function<std::expected<AccountRemote, std::string>()> remote;
  // Sends the "quillo-sync" notice of a kind to the main window, and asks the sync loop for a run.
  std::function<void(std::string_view kind)> emit;
  std::function<void()> wake;
};

Operations sync_operations(SyncServices services);

// The account sync engine behind the shared object's engine, opening it on first use; "unavailable"
// when it cannot be opened or the build has no local sync data.
std::expected<std::shared_ptr<account_sync::sync::Engine>, std::string> sync_engine(Portable& portable);

// The services of the running application: the shared object and the account service as they are
// when a command runs (either may be missing early in start-up or late in shutdown), remotes made
// at `endpoint`, and `emit` to the main window.
SyncServices desktop_sync_services(std::function<std::shared_ptr<Portable>()> portable,
                                   std::function<std::shared_ptr<account::link::Account>()> accounts,
                                   Endpoint endpoint, std::function<void(std::string_view kind)> emit);

// The refusal text of an engine failure: a local failure's message, the remote word,
// "consent_changed" or "not_previewed".
std::string failure_text(const account_sync::sync::Failure& failure);

// What `portable_status` shows as `sync`: the status of `account`, null without one; the load's
// message when the account's state is unreadable. Takes the engine lock.
std::expected<base::json::Value, std::string> sync_status(account_sync::sync::Engine& engine,
                                                          const std::optional<account_sync::sync::AccountRef>& account);

}  // namespace shell::portable
