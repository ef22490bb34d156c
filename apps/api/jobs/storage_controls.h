// The storage figures the desktop shows beside its storage controls. They are measured by the
// desktop's storage status; the pipeline only defines their form.
#pragma once

#include <cstdint>
#include <string_view>
#include <tuple>

#include "base/json/codec.h"

namespace jobs::runtime::storage_controls {

// Byte counts: the data folder's use and its budget, the saved recordings, and the models and state
// folders of the layout.
struct StorageUsage {
  std::uint64_t data_bytes = 0;
  std::uint64_t data_limit_bytes = 0;
  std::uint64_t audio_bytes = 0;
  std::uint64_t models_bytes = 0;
  std::uint64_t state_bytes = 0;
  friend bool operator==(const StorageUsage&, const StorageUsage&) = default;
};

}  // namespace jobs::runtime::storage_controls

namespace base::json {
// Written as a sorted map: keys in alphabetical order.
template <>
struct Record<jobs::runtime::storage_controls::StorageUsage> {
  using T = jobs::runtime::storage_controls::StorageUsage;
  static constexpr std::string_view name = "StorageUsage";
  static constexpr auto fields =
      std::make_tuple(field("audio_bytes", &T::audio_bytes), field("data_bytes", &T::data_bytes),
                      field("data_limit_bytes", &T::data_limit_bytes), field("models_bytes", &T::models_bytes),
                      field("state_bytes", &T::state_bytes));
};
}  // namespace base::json
