// The account service behind the narrow face the sync loop and the history reach (link/account.h):
// the same snapshot, events and tokens, and participants registered with the service's own list,
// so a sign-out, a local-copy question or a fence reaches them. Any thread.
#pragma once

#include <memory>

#include "apps/desktop/account/link/account.h"
#include "apps/desktop/account/service/service.h"

namespace account {

std::shared_ptr<link::Account> as_link(Service service);

}  // namespace account
