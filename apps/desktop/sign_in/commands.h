// The account commands of the main page, thin bodies over the account service: each reads its
// arguments first, then refuses any caller but the main window showing its own document
// ("Untrusted document."), then calls one operation and answers its result, or the error word.
// Task commands; any thread.
#pragma once

#include <functional>
#include <memory>

#include "apps/desktop/account/service/service.h"
#include "apps/desktop/ipc/dispatch.h"

namespace shell::sign_in {

// `service` gives the account service (none before the set-up step made it: unavailable).
Operations operations(std::function<std::shared_ptr<account::Service>()> service);

}  // namespace shell::sign_in
