// The desktop's account-sync object: the State folder, the transcript history, the engine (opened
// once, by the first caller that succeeds), the API service's local-change counter, and the wake
// signal through which commands ask the sync loop for a run at once. One per process, shared by the
// shell state, the sync loop and the sync commands. Thread-safe.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "apps/api/account_sync/note.h"
#include "apps/api/service.h"
#include "apps/desktop/history/history.h"
#include "apps/desktop/portable/engine.h"
#include "base/clock.h"
#include "base/sync/notify.h"
#include "base/sync/watch.h"

namespace shell::portable {

class Portable {
 public:
  // Opens the engine over the sync data in the State folder, or says why it could not.
  using Opener = std::function<std::expected<std::shared_ptr<Engine>, std::string>(const std::filesystem::path& state)>;

  // `history` may be null: the application has no transcript history yet. `changes` is the local-change
  // counter of the API service whose stores the engine synchronises.
  Portable(std::filesystem::path state, std::shared_ptr<history::History> history,
           std::shared_ptr<account_sync::ChangeCounter> changes, Opener open)
      : state_(std::move(state)), history_(std::move(history)), changes_(std::move(changes)), open_(std::move(open)) {}
  Portable(const Portable&) = delete;
  Portable& operator=(const Portable&) = delete;

  const std::filesystem::path& state() const { return state_; }
  const std::shared_ptr<history::History>& history() const { return history_; }

  // The shared engine, opening it on the first call; "unavailable" when it cannot be opened (the
  // cause goes to the log). Concurrent first callers wait for the one opening; a failed opening
  // leaves nothing behind, so the next call tries again. Blocks on the opening; any thread.
  std::expected<std::shared_ptr<Engine>, std::string> engine();

  // Asks the sync loop for a run. A request while the loop is busy causes one run after the
  // current one; several such requests still cause one. Never blocks for long; any thread.
  void wake() { wake_.notify(); }
  base::sync::Notify& wake_signal() { return wake_; }

  // The local-change counter: raised whenever synchronised data changes on this device.
  base::sync::Watch<std::uint64_t>& local_changes() { return changes_->watch(); }

 private:
  const std::filesystem::path state_;
  const std::shared_ptr<history::History> history_;
  const std::shared_ptr<account_sync::ChangeCounter> changes_;
  Opener open_;
  std::mutex engine_mutex_;  // held across the opening
  std::shared_ptr<Engine> engine_;
  base::sync::Notify wake_;
};

// The opening of the engine over `service`'s desktop stores: its settings object (whose failure
// ends the opening), dictionary store and mode service (without one, no modes); the local sync
// service in State/account-sync, private, with crash recovery; then the engine over
// account-sync/accounts, private. Blocks on disk I/O.
Portable::Opener open_engine(std::shared_ptr<api::Service> service, std::shared_ptr<base::Clock> clock);

}  // namespace shell::portable
