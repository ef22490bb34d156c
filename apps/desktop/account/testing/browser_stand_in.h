// The browser attempt without its listener, for tests: the stand-in browser fetches the identity
// stand-in's redirect, and the callback is checked and exchanged as the listener would. Blocks on
// the stand-in; any thread.
#pragma once

#include <expected>
#include <functional>
#include <stop_token>
#include <string>

#include "apps/desktop/account/google/client.h"

namespace account_stand_in {

std::expected<account::google::SignedIn, account::ErrorKind> through_stand_in(
    const account::google::Client& client, const std::function<bool(const std::string&)>& opener,
    std::stop_token stop);

}  // namespace account_stand_in
