// The real desktop stores of one api::Service under a test's own root folder, with the fake
// keychain: settings, dictionary and no mode service. Test support only.
#pragma once

#include <filesystem>
#include <memory>

#include "apps/api/account_sync/desktop/stores.h"
#include "apps/api/service.h"
#include "platform/keychain_fake.h"

namespace account_sync::local {

struct Desk {
  std::shared_ptr<api::Service> api;
  std::shared_ptr<desktop::DesktopStores> stores;

  explicit Desk(const std::filesystem::path& root) {
    api = api::Service::create(api::Config::from({{"QUILLO_DATA_DIR", (root / "data").string()},
                                                  {"QUILLO_STATE_DIR", (root / "state").string()}}),
                               base::system_clock(), base::system_clock(), {},
                               std::make_shared<platform::KeychainFake>());
    stores = std::make_shared<desktop::DesktopStores>(api->setup().value(), api->vocabulary(), nullptr);
  }
};

}  // namespace account_sync::local
