// The account service of a build that cannot sign in yet: nobody is ever signed in, no event is
// ever published, and no token is ever given. The channel stays open for the process's life, so
// the sync loop waits on its other sources and finds nobody to synchronise. Thread-safe.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "apps/desktop/account/link/account.h"

namespace shell::account {

class SignedOut final : public Service {
 public:
  Snapshot snapshot() const override { return {}; }
  Events::Receiver subscribe() override { return events_.subscribe(); }
  std::expected<std::string, ErrorKind> id_token(const AccountKey&, std::uint64_t, bool) override {
    return std::unexpected(ErrorKind::unavailable);
  }
  // Kept for the process's life, as the real service keeps them; never called, since no account
  // ever signs in or out.
  void register_participant(std::shared_ptr<Participant> participant) override {
    std::lock_guard lock(mutex_);
    participants_.push_back(std::move(participant));
  }

 private:
  Events events_{kEventCapacity};
  std::mutex mutex_;
  std::vector<std::shared_ptr<Participant>> participants_;
};

}  // namespace shell::account
