// The account vocabulary shared by the sign-in, the service, the commands and the sync loop: who is
// signed in (AccountKey, Display), what the account is doing (State, Availability), how an attempt
// or a session ended (ErrorKind, Outcome, Invalidation) and the published change (Snapshot, Event),
// each with its JSON form. Plain values; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/json/codec.h"
#include "base/uuid.h"

namespace account {

enum class State { guest, signing_in, signed_in, reauth_required };
enum class Availability { unavailable, not_configured, ready };

// The failure words of sign-in, refresh and the account commands, in declaration order.
enum class ErrorKind {
  not_configured,
  cancelled,
  timed_out,
  offline,
  provider_rejected,
  invalid_response,
  reauth_required,
  unavailable,
};

enum class Outcome { success, cancelled, error };
enum class Invalidation { signed_out, reauth_required };

// One account of one identity project; equal when both strings are equal byte for byte.
struct AccountKey {
  std::string project_id;
  std::string uid;
  friend bool operator==(const AccountKey&, const AccountKey&) = default;
};

struct Display {
  std::optional<std::string> email;
  std::optional<std::string> name;
  friend bool operator==(const Display&, const Display&) = default;
};

struct Snapshot {
  State state = State::guest;
  Availability availability = Availability::ready;
  std::uint64_t generation = 1;
  std::optional<AccountKey> account_key;  // with display, exactly when an account is present
  std::optional<Display> display;
  std::optional<base::Uuid> attempt_id;
  bool reauthenticating = false;
  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

struct SignInStarted {
  base::Uuid attempt_id;
  bool reauthenticate = false;
};
struct AuthSnapshot {
  Snapshot snapshot;
};
struct SignInFinished {
  base::Uuid attempt_id;
  Outcome outcome = Outcome::success;
  std::optional<ErrorKind> error;  // present exactly with outcome error
};
struct SessionRefreshed {
  AccountKey account_key;
};
struct SessionInvalidated {
  AccountKey account_key;
  Invalidation reason = Invalidation::signed_out;
};

using EventKind = std::variant<SignInStarted, AuthSnapshot, SignInFinished, SessionRefreshed, SessionInvalidated>;

// One published change. `sequence` numbers every event of the process without gaps; `generation`
// is the machine's generation after the change.
struct Event {
  std::uint8_t version = 1;
  std::uint64_t sequence = 0;
  std::uint64_t generation = 0;
  EventKind kind;
};

// The lower snake_case word of an error kind ("not_configured", ...).
std::string_view error_word(ErrorKind kind);

// Compact JSON texts, keys in the order the pages read them.
std::string snapshot_json(const Snapshot& snapshot);
std::string event_json(const Event& event);

}  // namespace account

template <>
struct base::json::Enum<account::State> {
  static constexpr std::array<std::string_view, 4> names = {"guest", "signing_in", "signed_in", "reauth_required"};
};
template <>
struct base::json::Enum<account::Availability> {
  static constexpr std::array<std::string_view, 3> names = {"unavailable", "not_configured", "ready"};
};
template <>
struct base::json::Enum<account::ErrorKind> {
  static constexpr std::array<std::string_view, 8> names = {"not_configured",   "cancelled",       "timed_out",
                                                            "offline",          "provider_rejected",
                                                            "invalid_response", "reauth_required", "unavailable"};
};
template <>
struct base::json::Enum<account::Outcome> {
  static constexpr std::array<std::string_view, 3> names = {"success", "cancelled", "error"};
};
template <>
struct base::json::Enum<account::Invalidation> {
  static constexpr std::array<std::string_view, 2> names = {"signed_out", "reauth_required"};
};
template <>
struct base::json::Record<account::AccountKey> {
  static constexpr std::string_view name = "AccountKey";
  static constexpr bool object_only = true;
  static constexpr auto fields = std::make_tuple(field("projectId", &account::AccountKey::project_id),
                                                 field("uid", &account::AccountKey::uid));
};
template <>
struct base::json::Record<account::Display> {
  static constexpr std::string_view name = "Display";
  static constexpr bool object_only = true;
  static constexpr auto fields = std::make_tuple(field("name", &account::Display::name, kNullWhenAbsent),
                                                 field("email", &account::Display::email, kNullWhenAbsent));
};
template <>
struct base::json::Record<account::Snapshot> {
  static constexpr std::string_view name = "Snapshot";
  static constexpr bool object_only = true;
  static constexpr auto fields = std::make_tuple(
      field("state", &account::Snapshot::state), field("availability", &account::Snapshot::availability),
      field("generation", &account::Snapshot::generation), field("accountKey", &account::Snapshot::account_key),
      field("display", &account::Snapshot::display), field("attemptId", &account::Snapshot::attempt_id),
      field("reauthenticating", &account::Snapshot::reauthenticating));
};
template <>
struct base::json::Record<account::SignInStarted> {
  static constexpr std::string_view name = "sign_in_started";
  static constexpr auto fields = std::make_tuple(field("attemptId", &account::SignInStarted::attempt_id),
                                                 field("reauthenticate", &account::SignInStarted::reauthenticate));
};
template <>
struct base::json::Record<account::AuthSnapshot> {
  static constexpr std::string_view name = "auth_snapshot";
  static constexpr auto fields = std::make_tuple(field("snapshot", &account::AuthSnapshot::snapshot));
};
template <>
struct base::json::Record<account::SignInFinished> {
  static constexpr std::string_view name = "sign_in_finished";
  static constexpr auto fields = std::make_tuple(field("attemptId", &account::SignInFinished::attempt_id),
                                                 field("outcome", &account::SignInFinished::outcome),
                                                 field("error", &account::SignInFinished::error));
};
template <>
struct base::json::Record<account::SessionRefreshed> {
  static constexpr std::string_view name = "session_refreshed";
  static constexpr auto fields = std::make_tuple(field("accountKey", &account::SessionRefreshed::account_key));
};
template <>
struct base::json::Record<account::SessionInvalidated> {
  static constexpr std::string_view name = "session_invalidated";
  static constexpr auto fields = std::make_tuple(field("accountKey", &account::SessionInvalidated::account_key),
                                                 field("reason", &account::SessionInvalidated::reason));
};

// An event is written, never read here: its header keys come before the kind's `type`, which the
// tagged form of the JSON layer cannot say, so it writes the kind's own record fields after them.
template <>
struct base::json::Codec<account::Event> {
  template <class W>
  static void write(W& w, const account::Event& e) {
    static constexpr std::array<std::string_view, 5> types = {"sign_in_started", "auth_snapshot", "sign_in_finished",
                                                              "session_refreshed", "session_invalidated"};
    w.begin_object();
    w.key("version");
    w.unsigned_int(e.version);
    w.key("sequence");
    w.unsigned_int(e.sequence);
    w.key("generation");
    w.unsigned_int(e.generation);
    w.key("type");
    w.string(types[e.kind.index()]);
    std::visit([&](const auto& kind) { detail::write_fields(w, kind); }, e.kind);
    w.end_object();
  }
};
