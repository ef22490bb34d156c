// The service's shared state, for its own sources only.
#pragma once

#include <mutex>
#include <optional>

#include "apps/desktop/account/cleanup/records.h"
#include "apps/desktop/account/link/account.h"
#include "apps/desktop/account/service/service.h"
#include "base/runtime/loop_thread.h"
#include "base/sync/gate.h"

namespace account {
namespace internal {

// The signed-in account's tokens, in memory only (the refresh token also in the vault).
struct Live {
  AccountKey key;
  std::string refresh_token;
  Display display;
  std::optional<std::string> id_token;  // none after a restore or a refused refresh
  std::uint64_t exp = 0;
  std::uint64_t auth_time = 0;  // the last interactive sign-in; 0 when unknown
};

constexpr std::uint64_t kReuseMargin = 300;
constexpr std::uint64_t kFreshSignIn = 240;
constexpr std::uint64_t kFreshValidity = 60;

}  // namespace internal

struct Service::Inner {
  explicit Inner(ServiceParts p)
      : parts(std::move(p)),
        machine(parts.client ? Availability::ready : Availability::not_configured),
        bases(parts.cleanup_bases),
        api(parts.cleanup_api) {}

  // Under the machine mutex.
  void publish(const Events& events) {
    for (const auto& e : events) {
      if (parts.event_hook) parts.event_hook(e);
      channel.send(e);
    }
  }

  ServiceParts parts;
  link::Events channel{link::kEventCapacity};
  lifecycle::Participants participants;
  base::sync::Gate refresh_gate;

  std::mutex machine_mutex;
  Machine machine;

  struct Running {
    base::Uuid id;
    std::stop_source stop;
  };
  std::mutex running_mutex;
  std::optional<Running> running;

  std::mutex live_mutex;
  std::optional<internal::Live> live;

  mutable std::mutex workspace_mutex;
  std::optional<std::filesystem::path> workspace;

  // The sensitive operations. Each slot has its own lock, taken briefly and never two at once.
  std::mutex start_mutex;  // one start at a time, before the machine mutex
  std::mutex config_mutex;
  cleanup::Bases bases;
  std::shared_ptr<cleanup::Api> api;
  struct Waiting {
    base::Uuid attempt_id;
    cleanup::Op op;
  };
  std::mutex pending_mutex;
  std::optional<Waiting> pending;
  std::mutex operation_mutex;
  std::optional<base::Uuid> operation;  // the operation whose task runs
  base::sync::Broadcast<cleanup::Task> task_channel{64};
  std::mutex thread_mutex;
  base::runtime::LoopThread thread;  // the running (or last) operation's own thread
};

}  // namespace account

