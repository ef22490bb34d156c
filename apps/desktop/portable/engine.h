// The account sync engine as the sync loop and the sync commands reach it: one merge cycle per
// account, the sign-out mark, and the local data revision that moves whenever synchronised data is
// written into the desktop stores. SyncEngine is the engine of account_sync::sync behind it.
//
// run and signed_out hold the engine's lock for their whole duration and block on disk and network;
// any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "apps/api/account_sync/sync/engine.h"
#include "apps/api/account_sync/sync/remote.h"
#include "apps/desktop/account/link/account.h"
#include "base/sync/watch.h"

namespace shell::portable {

// True while the account a remote was built for is still the signed-in one, in the same session.
using Guard = std::function<bool()>;

// What a run did when it did not fail.
enum class Ran : std::uint8_t {
  skipped,    // the account is signed out, paused or has joined no category
  completed,  // one cycle ran (whether or not it finished a full pass) and its state was saved
};

// Why a run or a sign-out mark failed.
struct EngineFailure {
  enum class Kind : std::uint8_t { remote, consent_changed, not_previewed, other };
  Kind kind = Kind::other;
  account_sync::sync::RemoteError code = account_sync::sync::RemoteError::offline;  // for remote
  std::string text;  // for other: its own snake_case code
  friend bool operator==(const EngineFailure&, const EngineFailure&) = default;
};

class Engine {
 public:
  virtual ~Engine() = default;
  // One cycle for `account` in session `generation`. The remote stays the caller's: the history
  // pass that follows uses the same one.
  virtual std::expected<Ran, EngineFailure> run(const account::AccountKey& account, std::uint64_t generation,
                                                account_sync::sync::Remote& remote, Guard guard) = 0;
  // Marks the account signed out when it had joined categories or queued operations.
  virtual std::expected<void, EngineFailure> signed_out(const account::AccountKey& account) = 0;
  // The local data revision; the value current when a reader looks counts as seen by it.
  virtual const base::sync::Watch<std::uint64_t>& revision() = 0;
};

// The account sync engine over the local sync service of the desktop stores.
class SyncEngine final : public Engine {
 public:
  explicit SyncEngine(std::shared_ptr<account_sync::sync::Engine> engine) : engine_(std::move(engine)) {}

  std::expected<Ran, EngineFailure> run(const account::AccountKey& account, std::uint64_t generation,
                                        account_sync::sync::Remote& remote, Guard guard) override;
  std::expected<void, EngineFailure> signed_out(const account::AccountKey& account) override;
  const base::sync::Watch<std::uint64_t>& revision() override { return engine_->service().watch(); }

  // For the sync commands, which work on the engine's state directly.
  const std::shared_ptr<account_sync::sync::Engine>& sync() const { return engine_; }

 private:
  const std::shared_ptr<account_sync::sync::Engine> engine_;
};

}  // namespace shell::portable
