// The engine of a build without the local sync service: no account has joined any category on this
// device, so every run is skipped, as the engine skips such an account, the sign-out mark has
// nothing to mark, and no synchronised data is ever written, so the revision never moves.
// Thread-safe.
#pragma once

#include "apps/desktop/portable/engine.h"

namespace shell::portable {

class NoSyncData final : public Engine {
 public:
  std::expected<Ran, EngineFailure> run(const account::AccountKey&, std::uint64_t, account_sync::sync::Remote&,
                                        Guard) override {
    return Ran::skipped;
  }
  std::expected<void, EngineFailure> signed_out(const account::AccountKey&) override { return {}; }
  const base::sync::Watch<std::uint64_t>& revision() override { return revision_; }

 private:
  base::sync::Watch<std::uint64_t> revision_{0};
};

}  // namespace shell::portable
