#include "apps/desktop/sign_in/commands.h"

#include <fmt/format.h>

#include "apps/desktop/ipc/security.h"
#include "base/result.h"

namespace shell::sign_in {
namespace {

using Json = base::json::Value;
using account::lifecycle::LocalCopyChoice;

std::string invalid(std::string_view command, std::string_view key, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

std::expected<base::Uuid, std::string> attempt_id(std::string_view command, const Json& args) {
  const auto it = args.find("attemptId");
  if (it == args.end() || !it->is_string()) return std::unexpected(invalid(command, "attemptId", "expected a UUID string"));
  auto id = base::Uuid::parse(it->get<std::string>());
  if (!id) return std::unexpected(invalid(command, "attemptId", "invalid UUID"));
  return *id;
}

// The choice is a word ("leave", "keep", "remove") or its one-key object; absent or null is leave.
std::expected<LocalCopyChoice, std::string> local_copy(std::string_view command, const Json& args) {
  const auto it = args.find("localCopy");
  if (it == args.end() || it->is_null()) return LocalCopyChoice::leave;
  auto choice = base::json::from_value<LocalCopyChoice>(*it);
  if (!choice) return std::unexpected(invalid(command, "localCopy", choice.error().message));
  return *choice;
}

Answer word(account::ErrorKind kind) { return std::unexpected(std::string(account::error_word(kind))); }

Answer done(const std::expected<void, account::ErrorKind>& result) {
  if (!result) return word(result.error());
  return nullptr;
}

}  // namespace

Operations operations(std::function<std::shared_ptr<account::Service>()> service) {
  Operations ops;
  auto with = [service](const security::Caller& caller,
                        const std::function<Answer(const account::Service&)>& body) -> Answer {
    TRY(security::window_only(caller, "main"));
    const auto s = service();
    if (!s) return word(account::ErrorKind::unavailable);
    return body(*s);
  };
  ops["account_snapshot"] = [with](const security::Caller& c, const Json&) -> Answer {
    return with(c, [](const account::Service& s) -> Answer { return AnswerValue::parse(account::snapshot_json(s.snapshot())); });
  };
  ops["account_local_copy"] = [with](const security::Caller& c, const Json&) -> Answer {
    return with(c, [](const account::Service& s) -> Answer {
      auto copies = s.local_copy();
      if (!copies) return word(copies.error());
      return base::json::to_value(*copies);
    });
  };
  ops["account_sign_in"] = [with](const security::Caller& c, const Json& args) -> Answer {
    const auto id = TRY(attempt_id("account_sign_in", args));
    return with(c, [&](const account::Service& s) { return done(s.sign_in(id, false)); });
  };
  ops["account_reauthenticate"] = [with](const security::Caller& c, const Json& args) -> Answer {
    const auto id = TRY(attempt_id("account_reauthenticate", args));
    return with(c, [&](const account::Service& s) { return done(s.sign_in(id, true)); });
  };
  ops["account_cancel_sign_in"] = [with](const security::Caller& c, const Json& args) -> Answer {
    const auto id = TRY(attempt_id("account_cancel_sign_in", args));
    return with(c, [&](const account::Service& s) -> Answer {
      s.cancel(id);
      return nullptr;
    });
  };
  ops["account_sign_out"] = [with](const security::Caller& c, const Json& args) -> Answer {
    const auto choice = TRY(local_copy("account_sign_out", args));
    return with(c, [&](const account::Service& s) { return done(s.sign_out(choice)); });
  };
  ops["account_switch"] = [with](const security::Caller& c, const Json& args) -> Answer {
    const auto id = TRY(attempt_id("account_switch", args));
    const auto choice = TRY(local_copy("account_switch", args));
    return with(c, [&](const account::Service& s) { return done(s.switch_account(id, choice)); });
  };
  ops["account_tasks"] = [with](const security::Caller& c, const Json&) -> Answer {
    return with(c, [](const account::Service& s) -> Answer {
      Json unfinished = Json::array();
      const bool configured = s.cleanup_configured();
      for (const auto& task : s.unfinished()) unfinished.push_back(base::json::to_value(task));
      return Json{{"configured", configured}, {"unfinished", std::move(unfinished)}};
    });
  };
  ops["account_sensitive"] = [with](const security::Caller& c, const Json& args) -> Answer {
    const auto id = TRY(attempt_id("account_sensitive", args));
    const auto it = args.find("action");
    if (it == args.end()) return std::unexpected(invalid("account_sensitive", "action", "missing"));
    const Json action = *it;
    const auto choice = TRY(local_copy("account_sensitive", args));
    return with(c, [&](const account::Service& s) -> Answer {
      // An action the page cannot have meant starts nothing.
      const auto read = account::cleanup::read_action(action);
      if (!read) return word(account::ErrorKind::unavailable);
      auto started = s.sensitive(id, *read, choice);
      if (!started) return word(started.error());
      return started->to_string();
    });
  };
  return ops;
}

}  // namespace shell::sign_in
