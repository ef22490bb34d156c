// The one entry point for the pages' IPC calls. The trust check comes first, before any argument
// is read; then the command is found by its exact name, its arguments are decoded by the table and
// its operation runs on the main thread or as a task on the shared runtime. Every call is answered
// exactly once. invoke() runs on the main thread; task commands answer from the runtime.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <stop_token>
#include <type_traits>

#include "apps/desktop/ipc/security.h"
#include "base/json/document.h"
#include "base/runtime/thread_pool.h"
#include "platform/shell/window_shell.h"

namespace shell {

// An answer's value. Its objects keep their members in the order they were written, so a record
// read back from its own text (written in declaration order) reaches the page in that order; a
// generic base::json::Value converts to it with its keys in ascending order, as it holds them.
using AnswerValue = nlohmann::ordered_json;

// An operation's answer: its JSON value (null for none), or one sentence.
using Answer = std::expected<AnswerValue, std::string>;

// A command body. A task command's body gets the runtime's stop token: a body that waits watches
// it, so that a shutdown never waits for its time-out. Bodies that never wait take the caller and
// the arguments only.
class Operation {
 public:
  using Body = std::function<Answer(const security::Caller&, const base::json::Value&, std::stop_token)>;

  Operation() = default;
  template <class F>
    requires std::is_invocable_r_v<Answer, F&, const security::Caller&, const base::json::Value&, std::stop_token>
  Operation(F body) : body_(std::move(body)) {}
  template <class F>
    requires(std::is_invocable_r_v<Answer, F&, const security::Caller&, const base::json::Value&> &&
             !std::is_invocable_r_v<Answer, F&, const security::Caller&, const base::json::Value&, std::stop_token>)
  Operation(F body)
      : body_([body = std::move(body)](const security::Caller& caller, const base::json::Value& args,
                                       std::stop_token) mutable { return body(caller, args); }) {}

  Answer operator()(const security::Caller& caller, const base::json::Value& args, std::stop_token stop = {}) const {
    return body_(caller, args, std::move(stop));
  }
  explicit operator bool() const { return static_cast<bool>(body_); }

 private:
  Body body_;
};
using Operations = std::map<std::string, Operation, std::less<>>;

class Dispatcher {
 public:
  using Reply = std::move_only_function<void(Answer)>;

  // Commands without an operation answer the "not available yet" refusal after their window
  // check. `runtime` runs task commands; a task holds the operations, never the dispatcher.
  Dispatcher(Operations operations, std::shared_ptr<base::runtime::ThreadPool> runtime);

  void invoke(security::Caller caller, std::string_view command, std::string args_json, Reply reply) const;

 private:
  std::shared_ptr<const Operations> operations_;
  std::shared_ptr<base::runtime::ThreadPool> runtime_;
};

// What the page receives for an answer: its value written compactly, or its sentence.
platform::shell::IpcAnswer page_reply(Answer answer);

// The refusal of a command whose owner is not built yet.
std::string not_available(std::string_view command);

}  // namespace shell
