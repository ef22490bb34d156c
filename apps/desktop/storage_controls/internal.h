// What the storage commands share inside the module: the wait for a blocking walk on a thread of
// its own, and each command group's bodies.
#pragma once

#include <memory>
#include <stop_token>
#include <string_view>

#include "apps/desktop/ipc/dispatch.h"
#include "apps/desktop/shell/application.h"
#include "base/runtime/with_deadline.h"

namespace shell::storage_controls {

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
