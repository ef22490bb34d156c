// The words and records of the sensitive account operations: what the user asked for (Action), one
// operation in flight (Op), how far it got (Progress), the report the pages see (Task), why it
// failed (Failure) and the job file that lets a deletion be listed and resumed after a restart
// (Job). Plain values with their JSON forms; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "apps/desktop/account/lifecycle/participants.h"
#include "apps/desktop/account/types.h"
#include "base/json/codec.h"
#include "base/uuid.h"

namespace account::cleanup {

// Why an operation failed, in declaration order.
enum class Failure {
  not_configured,
  reauth_required,
  cancelled,
  offline,
  unavailable,
  stale,
  account_unavailable,
  rate_limited,
  refused,
  invalid_response,
};

enum class Progress { reauthenticating, sending, pending, running, failed_retryable, completed, failed };

namespace action {
struct RevokeSessions {
  friend bool operator==(const RevokeSessions&, const RevokeSessions&) = default;
};
struct DeleteCloud {
  std::vector<lifecycle::Category> categories;
  bool everywhere = false;
  friend bool operator==(const DeleteCloud&, const DeleteCloud&) = default;
};
struct DeleteAccount {
  friend bool operator==(const DeleteAccount&, const DeleteAccount&) = default;
};
struct Retry {
  base::Uuid operation_id;
  friend bool operator==(const Retry&, const Retry&) = default;
};
}  // namespace action

// JSON: an object tagged by `kind`; keys it does not name are ignored.
struct Action : std::variant<action::RevokeSessions, action::DeleteCloud, action::DeleteAccount, action::Retry> {
  using variant::variant;
};

// The action read from a page's argument: only the object form, and only the four kinds.
std::optional<Action> read_action(const base::json::Value& value);

struct Op {
  AccountKey key;
  Action action;  // never a Retry: a retry carries the stored job's action
  std::optional<base::json::Value> request;  // the stored body of a resumed job
  std::uint64_t generation = 0;
  base::Uuid operation_id;
  lifecycle::LocalCopyChoice local_copy = lifecycle::LocalCopyChoice::leave;
};

struct Task {
  std::uint64_t version = 1;
  base::Uuid operation_id;
  Action action;
  Progress state = Progress::sending;
  std::optional<Failure> error;
  friend bool operator==(const Task&, const Task&) = default;
};

struct Job {
  std::uint64_t schema_version = 1;  // written, never compared
  base::json::Value request;
  std::optional<base::json::Value> receipt;  // the last accepted one; null before the first
  lifecycle::LocalCopyChoice local_copy = lifecycle::LocalCopyChoice::leave;
};

}  // namespace account::cleanup

template <>
struct base::json::Enum<account::cleanup::Failure> {
  static constexpr std::array<std::string_view, 10> names = {
      "not_configured", "reauth_required",     "cancelled",    "offline", "unavailable",
      "stale",          "account_unavailable", "rate_limited", "refused", "invalid_response"};
};
template <>
struct base::json::Enum<account::cleanup::Progress> {
  static constexpr std::array<std::string_view, 7> names = {"reauthenticating", "sending",   "pending", "running",
                                                            "failed_retryable", "completed", "failed"};
};
template <>
struct base::json::Record<account::cleanup::action::RevokeSessions> {
  static constexpr std::string_view name = "revoke_sessions";
  static constexpr bool skip_unknown = true;
  static constexpr auto fields = std::make_tuple();
};
template <>
struct base::json::Record<account::cleanup::action::DeleteCloud> {
  using T = account::cleanup::action::DeleteCloud;
  static constexpr std::string_view name = "delete_cloud";
  static constexpr bool skip_unknown = true;
  static constexpr auto fields =
      std::make_tuple(field("categories", &T::categories), field("everywhere", &T::everywhere));
};
template <>
struct base::json::Record<account::cleanup::action::DeleteAccount> {
  static constexpr std::string_view name = "delete_account";
  static constexpr bool skip_unknown = true;
  static constexpr auto fields = std::make_tuple();
};
template <>
struct base::json::Record<account::cleanup::action::Retry> {
  using T = account::cleanup::action::Retry;
  static constexpr std::string_view name = "retry";
  static constexpr bool skip_unknown = true;
  static constexpr auto fields = std::make_tuple(field("operationId", &T::operation_id));
};
template <>
struct base::json::Tagged<account::cleanup::Action> {
  using Variant = std::variant<account::cleanup::action::RevokeSessions, account::cleanup::action::DeleteCloud,
                               account::cleanup::action::DeleteAccount, account::cleanup::action::Retry>;
  static constexpr std::string_view tag = "kind";
  static constexpr std::string_view name = "Action";
  static constexpr std::array<std::string_view, 4> names = {"revoke_sessions", "delete_cloud", "delete_account",
                                                            "retry"};
};
template <>
struct base::json::Record<account::cleanup::Task> {
  using T = account::cleanup::Task;
  static constexpr std::string_view name = "Task";
  static constexpr bool object_only = true;
  static constexpr auto fields =
      std::make_tuple(field("version", &T::version), field("operationId", &T::operation_id),
                      field("action", &T::action), field("state", &T::state), field("error", &T::error));
};
template <>
struct base::json::Record<account::cleanup::Job> {
  using T = account::cleanup::Job;
  static constexpr std::string_view name = "Job";
  static constexpr bool object_only = true;
  static constexpr bool skip_unknown = true;
  static constexpr auto fields =
      std::make_tuple(field("schema_version", &T::schema_version), field("request", &T::request),
                      field("receipt", &T::receipt, kNullWhenAbsent), field("local_copy", &T::local_copy));
};
