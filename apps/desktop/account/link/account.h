// The account as the desktop's sync and history code reaches it: who is signed in, the account
// events, ID tokens, and the lifecycle participants that keep per-account local data. The account
// service itself (browser sign-in, session vault, token refresh) arrives with the sign-in work;
// until then the application runs with the signed-out stand-in (signed_out.h).
//
// A Service is shared by the whole process; every call may come from any thread. Snapshot and
// subscribe never block for long; id_token may block on a token refresh over the network.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/sync/broadcast.h"

namespace shell::account {

// One account of one identity project. Equal when both texts are equal byte for byte.
struct AccountKey {
  std::string project_id;
  std::string uid;
  friend bool operator==(const AccountKey&, const AccountKey&) = default;
};

enum class State : std::uint8_t { guest, signing_in, signed_in, reauth_required };

// The failures of sign-in, refresh and the account calls, in declaration order.
enum class ErrorKind : std::uint8_t {
  not_configured,
  cancelled,
  timed_out,
  offline,
  provider_rejected,
  invalid_response,
  reauth_required,
  unavailable,
};
// The kind's snake_case word.
std::string_view word(ErrorKind kind);

// What the desktop reads of the account state: the state, the session generation (raised whenever
// the session that asynchronous work may hold becomes invalid) and the account, when one is present.
struct Snapshot {
  State state = State::guest;
  std::uint64_t generation = 1;
  std::optional<AccountKey> account;
};

enum class Invalidation : std::uint8_t { signed_out, reauth_required };

struct SignInStarted {};
struct AuthSnapshot {
  Snapshot snapshot;
};
struct SignInFinished {};
struct SessionRefreshed {
  AccountKey account;
};
struct SessionInvalidated {
  AccountKey account;
  Invalidation reason = Invalidation::signed_out;
};

// One published change.
struct Event {
  std::uint64_t sequence = 0;
  std::uint64_t generation = 0;
  std::variant<SignInStarted, AuthSnapshot, SignInFinished, SessionRefreshed, SessionInvalidated> kind;
};

// The account events are published to a broadcast of this capacity; a slower receiver is told
// how many it missed.
inline constexpr std::size_t kEventCapacity = 64;
using Events = base::sync::Broadcast<Event>;

// ---- lifecycle participants: local per-account stores ----

enum class Category : std::uint8_t { settings, dictionary, transcripts };

// A consent fence on one category.
struct Fence {
  Category category = Category::settings;
  std::uint64_t generation = 0;
  bool everywhere = false;
};

struct LocalCopy {
  std::uint64_t items = 0;
  std::uint64_t unsynced = 0;
};

// A local store that takes part in the account lifecycle. The boolean answers are true when the
// call failed. Synchronous; on the caller's thread.
class Participant {
 public:
  virtual ~Participant() = default;
  virtual void suspend(const AccountKey& account) = 0;
  virtual std::expected<LocalCopy, std::string> local_copy(const AccountKey& account) = 0;
  virtual bool keep_local_copy(const AccountKey& account) = 0;
  virtual bool remove_local_copy(const AccountKey& account) = 0;
  virtual bool apply_fence(const AccountKey& account, const Fence& fence) = 0;
};

class Service {
 public:
  virtual ~Service() = default;
  virtual Snapshot snapshot() const = 0;
  // A receiver of every event published from now on.
  virtual Events::Receiver subscribe() = 0;
  // A valid ID token of `account` in session `generation`; refreshed over the network only when
  // the cached one is too old or `force` asks. Fails once the generation has moved on.
  virtual std::expected<std::string, ErrorKind> id_token(const AccountKey& account, std::uint64_t generation,
                                                         bool force) = 0;
  virtual void register_participant(std::shared_ptr<Participant> participant) = 0;
};

}  // namespace shell::account
