// The account state machine: whether sign-in is possible, who is signed in, whether an attempt
// runs, the generation that tells asynchronous work its session is still current, and the
// sequence that numbers every event. A plain value without locks, timers or I/O: each operation
// checks its preconditions, changes the fields and returns the events that describe the change, in
// order. The account service keeps the one machine of the process under its mutex and publishes the
// events before releasing it. Not thread-safe by itself.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "apps/desktop/account/types.h"
#include "base/uuid.h"

namespace account {

struct AttemptTicket {
  std::optional<AccountKey> expected_account;  // present for a re-authentication
  base::Uuid attempt_id;
  std::uint64_t generation = 0;
  friend bool operator==(const AttemptTicket&, const AttemptTicket&) = default;
};

using Events = std::vector<Event>;

struct Begun {
  AttemptTicket ticket;
  Events events;
};
struct Switched {
  AccountKey previous;
  AttemptTicket ticket;
  Events events;
};

class Machine {
 public:
  explicit Machine(Availability availability) : availability_(availability) {}

  Snapshot snapshot() const;
  std::uint64_t generation() const { return generation_; }
  const std::optional<AccountKey>& account() const { return account_; }
  bool has_attempt() const { return attempt_.has_value(); }

  [[nodiscard]] std::expected<Begun, ErrorKind> begin(const base::Uuid& attempt_id, bool reauthenticate);
  Events fail(const AttemptTicket& ticket, ErrorKind kind);
  Events settle(const base::Uuid& attempt_id, Outcome outcome, std::optional<ErrorKind> error);
  [[nodiscard]] std::expected<void, ErrorKind> accepts(const AttemptTicket& ticket, const AccountKey& key) const;
  Events restore(const AccountKey& key, const Display& display);
  Events sign_out();
  [[nodiscard]] std::expected<Switched, ErrorKind> switch_account(const base::Uuid& attempt_id);
  Events refreshed(const AccountKey& key, std::uint64_t generation);
  Events reauth_required(const AccountKey& key, std::uint64_t generation);

  // The service's own transitions. cancel matches the attempt by id alone, not by generation.
  Events cancel(const base::Uuid& attempt_id);
  // After `accepts` said yes: the signed-in account replaces any earlier one.
  Events complete(const AttemptTicket& ticket, const AccountKey& key, const Display& display);
  Events announce();

  // The attempt's ticket is still the one the machine waits for.
  bool current(const AttemptTicket& ticket) const;
  // The machine is in the session of (key, generation): signed in, or re-authenticating from signed
  // in, with that account and that generation.
  bool in_session(const AccountKey& key, std::uint64_t generation) const;

 private:
  struct Attempt {
    std::optional<AccountKey> expected_account;
    base::Uuid id;
    std::uint64_t generation;
    State previous;
  };

  void emit(Events& out, EventKind kind);
  void emit_snapshot(Events& out) { emit(out, AuthSnapshot{snapshot()}); }
  std::optional<ErrorKind> refuse_begin() const;

  std::optional<AccountKey> account_;
  Display display_;
  std::optional<Attempt> attempt_;
  std::uint64_t generation_ = 1;
  std::uint64_t sequence_ = 0;
  Availability availability_;
  State state_ = State::guest;
};

}  // namespace account
