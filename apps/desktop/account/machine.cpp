/*
 * Moves the account between guest, signing in, signed in and needing re-authentication, and
 * reports each move as numbered events. An attempt remembers the state it left, so failing or
 * cancelling can put it back. Work done elsewhere comes back with a ticket or a key and
 * generation, and is ignored or refused once these no longer match. Every change of state ends
 * with a snapshot event, so the fields must be final before it is emitted.
 */
#include "apps/desktop/account/machine.h"

#include <utility>

namespace account {

Snapshot Machine::snapshot() const {
  Snapshot s;
  s.state = state_;
  s.availability = availability_;
  s.generation = generation_;
  if (account_) {
    s.account_key = *account_;
    s.display = display_;
  }
  if (attempt_) s.attempt_id = attempt_->id;
  // True only for an attempt begun with reauthenticate, since that alone fills expected_account.
  s.reauthenticating = attempt_ && attempt_->expected_account.has_value();
  return s;
}

// Numbers start at 1 and rise by one per event. The generation is read here, so an operation that
// advances it must do so before emitting.
void Machine::emit(Events& out, EventKind kind) {
  ++sequence_;
  out.push_back(Event{1, sequence_, generation_, std::move(kind)});
}

std::optional<ErrorKind> Machine::refuse_begin() const {
  // Availability comes before the running attempt, so a build without configuration reports
  // not_configured.
  if (availability_ == Availability::unavailable) return ErrorKind::unavailable;
  if (availability_ == Availability::not_configured) return ErrorKind::not_configured;
  if (attempt_) return ErrorKind::unavailable;
  return std::nullopt;
}

std::expected<Begun, ErrorKind> Machine::begin(const base::Uuid& attempt_id, bool reauthenticate) {
  if (auto refused = refuse_begin()) return std::unexpected(*refused);
  if (!reauthenticate) {
    // A plain sign-in starts from guest only; replacing a signed-in account goes through
    // switch_account.
    if (state_ != State::guest) return std::unexpected(ErrorKind::unavailable);
  } else {
    if (!account_) return std::unexpected(ErrorKind::unavailable);
    if (state_ != State::signed_in && state_ != State::reauth_required) return std::unexpected(ErrorKind::unavailable);
  }
  std::optional<AccountKey> expected;
  if (reauthenticate) expected = account_;
  // Must precede the next line: state_ is saved here as the state to return to.
  attempt_ = Attempt{expected, attempt_id, generation_, state_};
  state_ = State::signing_in;
  Begun out{AttemptTicket{expected, attempt_id, generation_}, {}};
  emit(out.events, SignInStarted{attempt_id, reauthenticate});
  emit_snapshot(out.events);
  return out;
}

bool Machine::current(const AttemptTicket& ticket) const {
  return ticket.generation == generation_ && attempt_ && attempt_->generation == generation_ &&
         attempt_->id == ticket.attempt_id && attempt_->expected_account == ticket.expected_account;
}

bool Machine::in_session(const AccountKey& key, std::uint64_t generation) const {
  // During re-authentication state_ reads signing_in, yet the old session still holds if it was
  // signed in before. An attempt begun from reauth_required has no valid session behind it.
  const bool session = state_ == State::signed_in ||
                       (state_ == State::signing_in && attempt_ && attempt_->previous == State::signed_in);
  return session && generation == generation_ && account_ && *account_ == key;
}

Events Machine::fail(const AttemptTicket& ticket, ErrorKind kind) {
  Events out;
  // A late failure of an attempt that was cancelled or replaced changes nothing and emits nothing.
  if (!current(ticket)) return out;
  state_ = attempt_->previous;
  attempt_.reset();
  if (kind == ErrorKind::cancelled) {
    // Only a cancel advances the generation: at 4, its events carry 5, while a timeout leaves 4
    // and an existing session stays valid.
    ++generation_;
    emit(out, SignInFinished{ticket.attempt_id, Outcome::cancelled, std::nullopt});
  } else {
    emit(out, SignInFinished{ticket.attempt_id, Outcome::error, kind});
  }
  emit_snapshot(out);
  return out;
}

// Changes no state itself; callers update the fields first, because the snapshot is taken here.
Events Machine::settle(const base::Uuid& attempt_id, Outcome outcome, std::optional<ErrorKind> error) {
  Events out;
  emit(out, SignInFinished{attempt_id, outcome, error});
  emit_snapshot(out);
  return out;
}

std::expected<void, ErrorKind> Machine::accepts(const AttemptTicket& ticket, const AccountKey& key) const {
  if (!current(ticket)) return std::unexpected(ErrorKind::cancelled);
  // Re-authentication must return the same account; a plain sign-in has no expected account and
  // takes any key.
  if (ticket.expected_account && *ticket.expected_account != key) return std::unexpected(ErrorKind::reauth_required);
  return {};
}

Events Machine::restore(const AccountKey& key, const Display& display) {
  Events out;
  // Applies only to an idle guest, so a late restore cannot overwrite a sign-in.
  if (state_ != State::guest || attempt_) return out;
  account_ = key;
  display_ = display;
  state_ = State::signed_in;
  emit_snapshot(out);
  return out;
}

Events Machine::sign_out() {
  Events out;
  if (!account_ && !attempt_) return out;
  // The old values are moved out first: the events below need them, while the snapshot must
  // already show a guest.
  const auto old_account = std::exchange(account_, std::nullopt);
  const auto old_attempt = std::exchange(attempt_, std::nullopt);
  display_ = {};
  ++generation_;
  state_ = State::guest;
  if (old_account) emit(out, SessionInvalidated{*old_account, Invalidation::signed_out});
  if (old_attempt) emit(out, SignInFinished{old_attempt->id, Outcome::cancelled, std::nullopt});
  emit_snapshot(out);
  return out;
}

std::expected<Switched, ErrorKind> Machine::switch_account(const base::Uuid& attempt_id) {
  if (availability_ == Availability::unavailable) return std::unexpected(ErrorKind::unavailable);
  if (availability_ == Availability::not_configured) return std::unexpected(ErrorKind::not_configured);
  if (!account_ || attempt_) return std::unexpected(ErrorKind::unavailable);
  // Copied before sign_out clears account_.
  AccountKey previous = *account_;
  Events events = sign_out();
  auto begun = begin(attempt_id, false);
  if (!begun) return std::unexpected(begun.error());  // cannot happen: sign_out leaves a guest
  // From generation 4 and sequence 10, sign_out emits 11 and 12, begin 13 and 14, all with
  // generation 5, which the new ticket carries too.
  events.insert(events.end(), begun->events.begin(), begun->events.end());
  return Switched{std::move(previous), begun->ticket, std::move(events)};
}

Events Machine::refreshed(const AccountKey& key, std::uint64_t generation) {
  Events out;
  if (in_session(key, generation)) emit(out, SessionRefreshed{key});
  return out;
}

Events Machine::reauth_required(const AccountKey& key, std::uint64_t generation) {
  Events out;
  if (!in_session(key, generation)) return out;
  generation_ = generation + 1;
  // A running re-authentication keeps its state but now falls back to reauth_required. Its ticket
  // holds the old generation and is no longer current, though cancel still finds it by id.
  if (attempt_)
    attempt_->previous = State::reauth_required;
  else
    state_ = State::reauth_required;
  emit(out, SessionInvalidated{key, Invalidation::reauth_required});
  emit_snapshot(out);
  return out;
}

Events Machine::cancel(const base::Uuid& attempt_id) {
  if (!attempt_ || attempt_->id != attempt_id) return {};
  // Read before the reset, which destroys the saved state.
  state_ = attempt_->previous;
  attempt_.reset();
  ++generation_;
  return settle(attempt_id, Outcome::cancelled, std::nullopt);
}

// Checks nothing itself, so `accepts` must have passed with no transition in between. The
// generation stays: an attempt begun at 4 becomes session 4.
Events Machine::complete(const AttemptTicket& ticket, const AccountKey& key, const Display& display) {
  attempt_.reset();
  account_ = key;
  display_ = display;
  state_ = State::signed_in;
  return settle(ticket.attempt_id, Outcome::success, std::nullopt);
}

// Uses up a sequence number although nothing changed.
Events Machine::announce() {
  Events out;
  emit_snapshot(out);
  return out;
}

}  // namespace account
