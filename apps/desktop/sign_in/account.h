// The account's place in the desktop: the one account service of the process, made by the set-up
// step with the keychain vault of the data root and the per-account workspaces under its Accounts
// folder, its events forwarded to the main window as "quillo-account" (a finished sign-in brings
// the window forward), and the saved session restored by a start task on the shared runtime.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/desktop/account/google/config.h"
#include "apps/desktop/account/service/service.h"
#include "apps/desktop/shell/application.h"

namespace shell::sign_in {

// Forwards each event to the main page (`emit` gets its JSON) and, for every finished sign-in
// whatever its outcome, brings the main window forward (`reveal`). Runs on whichever thread
// publishes, under the service's lock: both calls only hand work to the window shell.
account::EventHook event_hook(std::function<void(std::string)> emit, std::function<void()> reveal);

// The endpoints from the environment's PZ_SIGN_IN_AUTHORIZATION_URL, PZ_SIGN_IN_TOKEN_URL,
// PZ_SIGN_IN_IDENTITY_URL and PZ_SIGN_IN_SECURE_TOKEN_URL; an unset one keeps its default, and one
// that is not https or loopback http is refused (its default kept, the reason in `refused`).
account::google::Endpoints endpoints(const std::function<std::optional<std::string>(const char*)>& env,
                                     std::vector<std::string>& refused);

// The sensitive operations' bases from PZ_ACCOUNT_SERVICE_URL (unset: the operations are not
// configured) and PZ_ACCOUNT_FIRESTORE_URL (unset: Firestore's public endpoint). Each one must be
// https or loopback http without user, query or fragment, since it receives the account's ID token;
// one that is not is left absent, with the reason in `refused`.
account::cleanup::Bases cleanup_bases(const std::function<std::optional<std::string>(const char*)>& env,
                                      std::vector<std::string>& refused);

// Makes the service, sets its workspace root, stores it in the application and starts the restore
// on the runtime; `startup_note` writes one line to startup.log. Main thread, before the first
// window exists.
void setup(Application& app, std::function<void(std::string_view)> startup_note);

}  // namespace shell::sign_in
