// Joining account sync: the answer a join preview gives the main page, beside the pending cloud
// import it parks in the engine state (Engine::preview and Engine::confirm). Pure values.
#pragma once

#include <cstdint>
#include <map>

#include "apps/api/account_sync/local/records.h"
#include "apps/api/account_sync/sync/state.h"
#include "apps/api/account_sync/wire/record.h"
#include "base/json/codec.h"

namespace account_sync::sync {

struct SyncPreview {
  // What applying the cloud's records of the chosen categories would change on this device.
  local::Preview preview;
  // Per chosen category, the live cloud records; a category without any is absent.
  std::map<wire::Category, std::uint64_t> cloud;
  // Per chosen category, the local records the cloud holds no live record for; absent when none.
  std::map<wire::Category, std::uint64_t> uploads;
  // Whether the account's consent has settings and dictionary on; both off without an account.
  ConsentView enabled;
  friend bool operator==(const SyncPreview&, const SyncPreview&) = default;
};

}  // namespace account_sync::sync

template <>
struct base::json::Record<account_sync::sync::SyncPreview> {
  using T = account_sync::sync::SyncPreview;
  static constexpr std::string_view name = "SyncPreview";
  static constexpr auto fields = std::make_tuple(field("preview", &T::preview), field("cloud", &T::cloud),
                                                 field("uploads", &T::uploads), field("enabled", &T::enabled));
};
