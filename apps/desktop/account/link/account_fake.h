// An account for tests: the test sets the snapshot, publishes and closes the events, and decides
// the token answer; participants and token requests are recorded.
#pragma once

#include <mutex>
#include <optional>
#include <vector>

#include "apps/desktop/account/link/account.h"

namespace account::link {

// Holds whatever a test puts in and hands it back through the Account interface, with no rules of
// its own. Setting a snapshot publishes nothing, so a test that wants both must call set and
// publish itself. Token requests get the current answer whatever account, generation or force they
// name, and are logged for later checks. One mutex guards the plain fields, while the event
// channel is used without it.
class AccountFake final : public Account {
 public:
  Snapshot snapshot() const override {
    std::lock_guard lock(mutex_);
    return snapshot_;
  }
  Events::Receiver subscribe() override { return events_.subscribe(); }
  std::expected<std::string, ErrorKind> id_token(const AccountKey& account, std::uint64_t generation,
                                                 bool force) override {
    std::lock_guard lock(mutex_);
    // Recorded before answering and under the same lock, so failed answers are logged too.
    token_requests_.push_back({account, generation, force});
    return token_;
  }
  void register_participant(std::shared_ptr<lifecycle::Participant> participant) override {
    std::lock_guard lock(mutex_);
    participants_.push_back(std::move(participant));
  }

  void set(Snapshot snapshot) {
    std::lock_guard lock(mutex_);
    snapshot_ = std::move(snapshot);
  }
  // A snapshot in `state`; an account comes with an empty display, as the service's always does.
  static Snapshot snapshot_of(State state, std::uint64_t generation, std::optional<AccountKey> account) {
    Snapshot s;
    s.state = state;
    s.generation = generation;
    // Display and account key are set together or not at all.
    if (account) s.display = Display{};
    s.account_key = std::move(account);
    return s;
  }
  // Takes no lock itself: the overload it calls locks the mutex, which is not recursive.
  void set(State state, std::uint64_t generation, std::optional<AccountKey> account) {
    set(snapshot_of(state, generation, std::move(account)));
  }
  void sign_in(AccountKey account, std::uint64_t generation) { set(State::signed_in, generation, std::move(account)); }
  // Stays in force for every later request until replaced; an error kind makes them all fail.
  void answer_tokens(std::expected<std::string, ErrorKind> token) {
    std::lock_guard lock(mutex_);
    token_ = std::move(token);
  }
  void publish(Event event) { events_.send(std::move(event)); }
  void close() { events_.close(); }

  struct TokenRequest {
    AccountKey account;
    std::uint64_t generation;
    bool force;
  };
  // Returns a copy, so the caller can walk it while other threads add requests.
  std::vector<TokenRequest> token_requests() const {
    std::lock_guard lock(mutex_);
    return token_requests_;
  }
  std::vector<std::shared_ptr<lifecycle::Participant>> participants() const {
    std::lock_guard lock(mutex_);
    return participants_;
  }

 private:
  mutable std::mutex mutex_;
  Snapshot snapshot_;
  // Token requests succeed by default; a test need only set an answer to change that.
  std::expected<std::string, ErrorKind> token_ = std::string("id-token");
  std::vector<TokenRequest> token_requests_;
  std::vector<std::shared_ptr<lifecycle::Participant>> participants_;
  Events events_{kEventCapacity};
};

}  // namespace account::link
