// The account as the desktop's sync and history code reaches it: who is signed in, the account
// events, ID tokens, and the lifecycle participants that keep per-account local data. The words are
// the account's own (types.h, lifecycle/participants.h); this is only the narrow face those callers
// need, so that they can be tested against the fake beside it (account_fake.h). The application
// hands them the real service through `service/link.h`.
//
// An Account is shared by the whole process; every call may come from any thread. Snapshot and
// subscribe never block for long; id_token may block on a token refresh over the network.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "apps/desktop/account/lifecycle/participants.h"
#include "apps/desktop/account/types.h"
#include "base/sync/broadcast.h"

namespace account::link {

// The account events are published to a broadcast of this capacity; a slower receiver is told
// how many it missed.
inline constexpr std::size_t kEventCapacity = 64;
using Events = base::sync::Broadcast<Event>;

class Account {
 public:
  virtual ~Account() = default;
  virtual Snapshot snapshot() const = 0;
  // A receiver of every event published from now on.
  virtual Events::Receiver subscribe() = 0;
  // A valid ID token of `account` in session `generation`; refreshed over the network only when
  // the cached one is too old or `force` asks. Fails once the generation has moved on.
  virtual std::expected<std::string, ErrorKind> id_token(const AccountKey& account, std::uint64_t generation,
                                                         bool force) = 0;
  // Kept for the process's life; called on every sign-out, local-copy question and fence.
  virtual void register_participant(std::shared_ptr<lifecycle::Participant> participant) = 0;
};

}  // namespace account::link
