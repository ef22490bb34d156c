// What the storage commands share inside the module: their argument records and the wait for a
// blocking walk on a thread of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string_view>

#include "apps/desktop/ipc/dispatch.h"
#include "apps/desktop/shell/application.h"
#include "base/json/codec.h"
#include "base/runtime/with_deadline.h"
#include "base/uuid.h"

namespace shell::storage_controls {

struct StoragePreviewArgs {
  std::optional<std::uint64_t> before_ms;
  bool history = false;
};
struct StorageClearArgs {
  base::Uuid preview_id;
};

// Runs `body` on a thread of its own and waits for it; no value when it threw or the stop came
// first (the body's own token is then set, and it is still waited for).
template <class F>
auto blocking(const Application& app, std::string_view where, std::stop_token stop, F&& body) {
  return base::runtime::with_deadline(where, {*app.clock, base::Clock::Instant::max(), std::move(stop)},
                                      std::forward<F>(body));
}

// Each command group's bodies over the one Services.
struct Services;
Operations deletion_operations(const std::shared_ptr<const Services>& s);
Operations preview_operations(const std::shared_ptr<const Services>& s);
Operations usage_operations(const std::shared_ptr<const Services>& s);

}  // namespace shell::storage_controls

namespace base::json {
template <>
struct Record<shell::storage_controls::StoragePreviewArgs> {
  using T = shell::storage_controls::StoragePreviewArgs;
  static constexpr std::string_view name = "storage_preview";
  static constexpr auto fields = std::make_tuple(field("beforeMs", &T::before_ms), field("history", &T::history));
};
template <>
struct Record<shell::storage_controls::StorageClearArgs> {
  using T = shell::storage_controls::StorageClearArgs;
  static constexpr std::string_view name = "storage_clear";
  static constexpr auto fields = std::make_tuple(field("previewId", &T::preview_id));
};
}  // namespace base::json
